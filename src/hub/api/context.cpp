#include "hub/api/context.hpp"

#include "core/fault.hpp"
#include "core/staff/pin_attempts.hpp"
#include "devices/bluetooth/printers.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/router.hpp"
#include "hub/api/staff_auth.hpp"
#include "hub/outbox.hpp"

namespace kelpo::hub {

Context::Context(Request& request, const ServerState& hub, const Route& route,
                 const RouteTable& table, const store::Store* own_writer)
    : request_(request),
      hub_(hub),
      route_(route),
      table_(table),
      own_writer_(own_writer),
      unit_(*request.unit) {}

store::ReadView Context::store() const {
  if (!hub_.store) core::fault("a handler that needs the store ran without one");
  // A handler that reads on connections of its own holds none of the frame's beside them.
  unit_.release_read();
  return hub_.store.read();
}

const store::Store& Context::writer_of_its_own() const {
  if (own_writer_ == nullptr) {
    core::fault("a handler asked for a writer of its own on a route that declares none");
  }
  return *own_writer_;
}

const store::Store& OwnWriter::store() const {
  // Its transactions do not wait behind a read connection of the frame's.
  unit_->release_read();
  return *store_;
}

store::StoreResult<store::ReadConnection*> Context::db() {
  // The frame's reads (the idempotency look-up, the staff session) left their connection with
  // the request's unit: the handler's reads go on on it.
  if (!read_) {
    if (auto frames = unit_.take_read()) read_.emplace(std::move(*frames));
  }
  if (!read_) {
    auto lease = store().acquire();
    if (!lease) return std::unexpected(std::move(lease).error());
    read_.emplace(std::move(*lease));
  }
  if (!read_handle_) read_handle_.emplace(read_->connection());
  return &*read_handle_;
}

store::StoreResult<store::db::WriteTransaction*> Context::write() {
  held_to_its_declaration();
  (void)store();  // the same fault as any use of a missing store
  return unit_.write();
}

void Context::held_to_its_declaration() const {
  if (writes_nothing(route_)) core::fault("a route declared to write nothing began a write");
}

store::StoreResult<void> Context::write_apart(
    const std::function<store::StoreResult<void>(store::db::WriteTransaction&)>& step) {
  held_to_its_declaration();
  (void)store();
  release_db();
  return unit_.write_apart(step);
}

store::StoreResult<bool> Context::attempt(
    const std::function<bool(store::db::WriteTransaction&)>& step) {
  held_to_its_declaration();
  (void)store();
  return unit_.attempt(step);
}

void Context::owe(outbox::Owed job) {
  if (route_.commit != Commit::before_answer) {
    core::fault("a route that commits with its answer owed a print job");
  }
  unit_.owe(std::move(job));
}

void Context::after_commit(std::function<void()> effect) { unit_.after_commit(std::move(effect)); }

void Context::answer_after_commit(std::function<Result(Response)> step) {
  if (route_.commit != Commit::before_answer) {
    core::fault("a route that commits with its answer completes its answer after the commit");
  }
  // A read connection the step leased goes back before the answer's commit.
  unit_.answer_after_commit([this, step = std::move(step)](Response answer) -> Response {
    auto given = step(std::move(answer));
    release_db();
    return given ? std::move(*given) : Response(given.error());
  });
}

Response Context::finish(Response answer) {
  release_db();
  return unit_.finish(std::move(answer),
                      UnitOfWork::Ending{.before_answer = route_.commit == Commit::before_answer,
                                         .complete = route_.complete,
                                         .bluetooth = hub_.bluetooth.get(),
                                         .now_ms = now_ms(),
                                         .late = hub_.late_records.get()});
}

const CurrentDevice* Context::device() const { return request_.device.get(); }

std::optional<std::string> Context::device_id() const {
  if (!request_.device) return std::nullopt;
  return request_.device->id;
}

const staff_auth::CurrentStaff& Context::staff() const {
  if (!staff_) core::fault("a handler asked for the signed-in person on a route without one");
  return *staff_;
}

staff_auth::PinCheck Context::pin_check() const {
  return staff_auth::PinCheck{store(), *hub_.pin_attempts, *hub_.pin_hasher, now_ms()};
}

std::expected<void, ApiError> Context::admit() {
  const auto& access = route_.access;
  if (!access.permission) return {};
  const auto& who = staff();
  if (core::allows(who.grantee(), *access.permission)) return {};
  if (!access.override_allowed) return staff_auth::require_permission(who, *access.permission);
  // The handler decides at its own point in the route's order of checks, with a token or
  // without: so a request meets the same refusals in the same order whatever it sends, and a
  // token spent in the action's transaction is never used up by an action that does not commit.
  approval_pending_ = true;
  return {};
}

std::expected<std::optional<std::string>, ApiError> Context::approve(
    store::db::WriteTransaction& tx) {
  if (!route_.access.permission || !route_.access.override_allowed) {
    core::fault("approval asked on a route without an overridable permission");
  }
  if (!approval_pending_) return std::optional<std::string>();  // the role holds it
  const auto token = staff_auth::token_header(request_, "x-override-token");
  if (!token) return std::unexpected(staff_auth::overridable_refusal(*route_.access.permission));
  KELPO_TRY_ASSIGN(auto approver, staff_auth::spend_override(
                                      staff(), *token, *route_.access.permission, tx, now_ms()));
  approval_spent_ = true;
  return std::optional<std::string>(std::move(approver));
}

std::expected<void, ApiError> Context::approval_offered() const {
  if (!approval_pending_ || staff_auth::token_header(request_, "x-override-token")) return {};
  return std::unexpected(staff_auth::overridable_refusal(*route_.access.permission));
}

std::expected<void, ApiError> Context::approve_alone() {
  if (!approval_pending_) return {};
  (void)store();
  // The frame's own write, on a route that may otherwise write nothing.
  KELPO_TRY_ASSIGN(auto* tx, unit_.write());
  // The frame commits the spent token with the answer, before the answer leaves.
  KELPO_TRY(approve(*tx));
  return {};
}

void Context::check_approval_spent(const Result& result) const {
  if (approval_pending_ && !approval_spent_ && result && result->status < 400) {
    core::fault("an overridable route answered without spending its approval");
  }
}

}  // namespace kelpo::hub
