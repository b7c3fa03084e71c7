#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "hub/api/http.hpp"
#include "hub/api/staff_session.hpp"
#include "hub/api/unit_of_work.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/errors/common.hpp"
#include "hub/state.hpp"
#include "store/db/pool.hpp"
#include "store/db/transaction.hpp"
#include "store/read_view.hpp"
#include "store/store_error.hpp"
#include "store/try.hpp"

namespace kelpo::hub::staff_auth {
struct PinCheck;  // hub/api/staff_auth.hpp, included by the routes that check a PIN
}

namespace kelpo::hub {

struct Route;
class RouteTable;
struct CurrentDevice;

// What every handler answers: the answer, or the error that ends the request. Store and domain
// errors convert to ApiError (errors/common.hpp; each domain's own beside it), so `KELPO_TRY`
// passes them on as they come.
using Answer = Response;
using Result = std::expected<Answer, ApiError>;

// Everything a handler sees of one request: the request itself, the hub's services, who is
// calling, its write transaction, and the checks that must happen inside it. Built by the
// router for one request on the handler thread; not shared between threads.
class Context {
 public:
  // `request.unit` is the request's write (the router's frame makes it). `own_writer` is the
  // hub's store for a route that declares a writer of its own (`Writers::also_its_own`), else
  // null.
  Context(Request& request, const ServerState& hub, const Route& route, const RouteTable& table,
          const store::Store* own_writer = nullptr);

  Request& request() { return request_; }
  const Request& request() const { return request_; }
  std::string_view path_param(std::string_view name) const { return request_.path_param(name); }

  // The hub's database, read-only: read connections, snapshots and single statements. The
  // router answers 500 before the handler of a route that needs it when the hub has none, so a
  // handler may rely on it. A handler writes through `write()` alone: a write transaction of
  // its own would bypass the request's unit (and wait for the request's own).
  store::ReadView store() const;
  // (The hub's writer itself reaches only the handler of a route that declares a writer of its
  // own, as its `OwnWriter` parameter: hub/api/own_writer.hpp.)
  // The request's write transaction (UnitOfWork): begun on the first call, the same one on the
  // next, with the idempotency claim of a guarded request in it. Every store write operation
  // takes it. The handler never commits it, and cannot: the handle has no commit. The frame
  // commits it once the handler has returned a 2xx answer, with the request's stored answer,
  // and rolls it back otherwise; what must follow the commit is handed to `owe`, `after_commit`
  // or `answer_after_commit`.
  store::StoreResult<store::db::WriteTransaction*> write();
  // A write that must stand whatever the request answers (a tablet's PIN lockout and its audit
  // row): committed at once, while none of the request's writes is open
  // (UnitOfWork::write_apart).
  store::StoreResult<void> write_apart(
      const std::function<store::StoreResult<void>(store::db::WriteTransaction&)>& step);
  // Runs `step` on the request's write in a savepoint: a step whose failure must not fail the
  // request (a kitchen-mode tablet's order sent on filing) answers false and takes back its own
  // writes alone. Answers whether its writes stay.
  store::StoreResult<bool> attempt(const std::function<bool(store::db::WriteTransaction&)>& step);
  // A print job the request owes once its work stands, on a route declared to commit before its
  // answer (`Commit::before_answer`, a fault otherwise). The frame writes it with the request's
  // work and its answer as it stands, runs it after the commit and completes the answer with
  // its outcome by the route's `complete` (by default its `printErrors`, which the handler
  // leaves empty): see UnitOfWork::finish.
  void owe(outbox::Owed job);
  // An effect that merely follows the commit of a success (a device's presence, a plugin's
  // restart): the frame runs it once the request's work stands; it never changes the answer.
  void after_commit(std::function<void()> effect);
  // A step that gives the answer once the work stands (a read of the request's own write, a
  // plugin's state after its restart, a restore staged after its audit row), on a route
  // declared to commit before its answer (a fault otherwise): it gets the answer the handler
  // returned, completed with the print jobs' outcome, and gives the one to answer and store.
  void answer_after_commit(std::function<Result(Response)> step);
  // The caller and key of a retry that took over a claim an ended attempt left in flight (none
  // for any other request): only such a retry may meet work an earlier version of the hub did
  // under its key and kept on the work's own row.
  std::optional<outbox::Owner> taken_over_key() const { return unit_.taken_over(); }
  // The request's read connection: one pooled read connection, leased at the first call and
  // kept until the context ends, so a handler's reads share it; the one the frame read the
  // idempotency key and the staff session on, when the handler asks before any other use of
  // the store (`store()`, `hub()`, `write()`), which gives that one back. Reads outside a
  // transaction (each statement its own snapshot); a failure to lease is the store's error.
  store::StoreResult<store::ReadConnection*> db();
  // Gives the read connection of `db()` back now (a later `db()` takes a new one). A handler
  // that reads before its write calls it before `write()`: a request waiting for the writer
  // then holds no read connection that the writer's holder, or a writer queued with it, may be
  // waiting for. A pointer `db()` gave is not used after this.
  void release_db() {
    read_handle_.reset();
    read_.reset();
  }
  const core::Clock& clock() const { return *hub_.clock; }
  std::int64_t now_ms() const { return hub_.clock->now_ms(); }
  // The shared hub state: fingerprint, realtime stream, health facts.
  // The store is reachable here, so this gives the frame's read connection back as `store()`
  // does (see `db()`).
  const ServerState& hub() const {
    unit_.release_read();
    return hub_;
  }
  const RouteTable& routes() const { return table_; }

  // The paired device calling; null for the hub's own interface.
  const CurrentDevice* device() const;
  std::optional<std::string> device_id() const;

  // The signed-in person: present whenever the route requires a session (a fault otherwise), and
  // on screen-or-staff routes when the caller is not a screen.
  const staff_auth::CurrentStaff& staff() const;
  const staff_auth::CurrentStaff* staff_if_any() const { return staff_ ? &*staff_ : nullptr; }

  // The store, the wrong-PIN table, the hashing pool and "now" for PIN checks.
  staff_auth::PinCheck pin_check() const;
  // The pool every Argon2 hash runs on; its refusal converts to 503 `busy` (errors/common.hpp; each
  // domain's own beside it).
  core::pin::Hasher& pin_hasher() const { return *hub_.pin_hasher; }

  // The approval of the route's overridable permission: none when the person's own role holds
  // it, the approver's id when the manager's token of `x-override-token` was spent on `tx`, or
  // the overridable 403 (also when no token came). Spent in the action's own transaction, so it
  // is used up only if the action commits. Every route declared overridable calls it once,
  // before the change, where its order of checks puts the permission: the frame refuses nothing
  // of such a route itself.
  std::expected<std::optional<std::string>, ApiError> approve(store::db::WriteTransaction& tx);
  // `approve` for an action that writes nothing of its own (a report read on a snapshot): when
  // the role needs a manager's token, it is spent in a short write transaction of its own,
  // committed before this returns, so the caller answers only once the token is used up.
  std::expected<void, ApiError> approve_alone();
  // The overridable 403 when the role needs a manager's token and none came; checked before a
  // read that `approve_alone` follows, so that refusal comes first as it does with `approve`.
  std::expected<void, ApiError> approval_offered() const;
  // A repeated request whose action is already stored: nothing new is approved, so a manager's
  // token sent along stays unspent and the answer may still succeed.
  void waive_approval() { approval_spent_ = true; }

 private:
  // The frame's own calls: the router's and the handler adapter's, never a handler's.
  friend class Router;
  friend class Handler;

  void set_staff(staff_auth::CurrentStaff who) { staff_ = std::move(who); }
  // Ends the request's write once the handler has returned (UnitOfWork::finish), the read
  // connection given back first.
  Response finish(Response answer);
  // The route's permission, after the body was read: allowed by the role, left to the handler's
  // `approve` on an overridable route, or refused.
  std::expected<void, ApiError> admit();
  // A success answer of an overridable route must have spent its approval; a handler that
  // forgot would have let the action through unapproved.
  void check_approval_spent(const Result& result) const;
  // A fault when the route declares that it writes nothing (writes_nothing, router.hpp).
  void held_to_its_declaration() const;
  // The writer of a route that declares one (`Writers::also_its_own`), for its handler's
  // `OwnWriter`; a fault on any other route.
  const store::Store& writer_of_its_own() const;

  Request& request_;
  const ServerState& hub_;
  const Route& route_;
  const RouteTable& table_;
  const store::Store* own_writer_;
  std::optional<staff_auth::CurrentStaff> staff_;
  std::optional<store::db::PooledConnection> read_;
  std::optional<store::ReadConnection> read_handle_;  // what `db()` hands out of `read_`
  UnitOfWork& unit_;
  bool approval_pending_ = false;  // the role lacks the permission: `approve` must grant it
  bool approval_spent_ = false;
};

}  // namespace kelpo::hub
