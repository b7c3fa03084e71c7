#pragma once

// The write of one request as one unit of work, owned by the route frame.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "hub/api/http.hpp"
#include "hub/outbox_fwd.hpp"
#include "store/db/pool.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"
#include "store/write_seal.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

class LateRecords;

// The request's write transaction and how it ends. The router makes one per request, on the
// thread that runs the request, and points `Request::unit` at it for the layers and the
// handler's context; it lives until the answer leaves the layers. One thread uses it.
//
// The transaction begins on the first `write()` (BEGIN IMMEDIATE on the store's writer) and
// stays open across the handler's further calls, so everything the handler writes is one
// transaction, and the frame alone ends it once the handler has returned (`finish`): a success
// answer commits it, anything else rolls it back. What must follow the commit runs after it:
// print jobs the request owes (`owe`, on a route that commits before its answer), effects
// (`after_commit`) and steps that complete the answer from what the commit left
// (`answer_after_commit`). Only a write that must stand whatever the request answers (a
// lockout's audit row) commits apart, while none of the request's writes is open
// (`write_apart`).
//
// Nothing held across a commit: store/db/transaction.hpp (the unit's transactions count the
// read connections its thread held when the unit began as its own baseline).
class UnitOfWork {
 public:
  // What a layer adds to the unit (the idempotency claim and its stored answer).
  class Step {
   public:
    virtual ~Step() = default;
    // Runs right after a transaction of the unit begins, until one that ran it commits; its
    // failure fails that `write()` (the transaction rolls back).
    virtual store::StoreResult<void> begun(store::db::WriteTransaction& tx) = 0;
    // Runs in the last transaction of a request that succeeded, just before its commit, or in a
    // transaction of its own when the handler left nothing open.
    virtual store::StoreResult<void> answered(store::db::WriteTransaction& tx,
                                              const Response& answer) = 0;
    // The request the unit's kept answer and owed jobs belong to (its caller and key).
    virtual outbox::Owner owner() const = 0;
    // Whether the request takes over a claim an ended attempt left in flight.
    virtual bool takes_over() const { return false; }
  };

  // `store` may be null for a hub without one; `write()` is then a fault.
  explicit UnitOfWork(const store::Store* store);
  ~UnitOfWork();
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;

  // The request's open write transaction, begun now when none is open. A thread that holds it
  // must not begin another write: it would wait for itself.
  store::StoreResult<store::db::WriteTransaction*> write();
  // A write that stands whatever the request answers: `step` runs in a transaction of its own,
  // committed at once. No write of the request may be open then (a fault otherwise), so it
  // never commits the request's own work early.
  store::StoreResult<void> write_apart(
      const std::function<store::StoreResult<void>(store::db::WriteTransaction&)>& step);
  // Runs `step` on the open write (begun when none is) in a savepoint: a step that answers
  // false takes back its own writes alone, and the request's earlier writes stay. Answers
  // whether the step's writes stay; the store's refusal of the savepoint is its error.
  store::StoreResult<bool> attempt(const std::function<bool(store::db::WriteTransaction&)>& step);
  // Rolls the open transaction back (nothing when none is open).
  void rollback();
  // The request's read connection for the frame's own reads before the handler (the
  // idempotency look-up, the staff session): leased at the first call and kept, so that the
  // handler's reads take the same one (`take_read`, by the context's `db()`) and a request
  // reads on one lease before its write. Given back before any write of the unit begins, when
  // the unit ends its work, or by `release_read`, so that no request waits for the writer
  // holding it. A pointer it gave is not used after that.
  store::StoreResult<store::db::Connection*> read();
  // The read connection `read` leased, handed over (none when it leased none or gave it back).
  std::optional<store::db::PooledConnection> take_read();
  void release_read() { read_.reset(); }
  bool open() const { return tx_.has_value(); }
  // Closes this thread to every write but the unit's own while the scope lives, when `closes`
  // (the frame, around a route's handler; see store::WriteSeal).
  [[nodiscard]] store::WriteSeal::Scope seal(bool closes) const { return seal_.close(closes); }

  // A print job the request owes once its work stands (a route that commits before its answer).
  void owe(outbox::Owed job);
  // An effect that merely follows the request's commit (a device's presence, a plugin's
  // restart): run after a success answer's commit, in order, never after a refusal, and never
  // changing the answer.
  void after_commit(std::function<void()> effect) { effects_.push_back(std::move(effect)); }
  // A step that completes the answer after the commit (a read of the request's own write, a
  // restore staged once its audit row stands), on a route that commits before its answer: it
  // gets the answer as it stood (completed with the print jobs' outcome) and gives the one to
  // answer and store. A retry of kept work answers the kept answer and never runs it.
  using AnswerStep = std::function<Response(Response)>;
  void answer_after_commit(AnswerStep step) { answer_steps_.push_back(std::move(step)); }

  // How the request's work ends, for the frame.
  struct Ending {
    // The route commits before its answer: its owed jobs and answer steps run after the commit.
    bool before_answer = false;
    outbox::Completion complete = nullptr;
    devices::BluetoothLink* bluetooth = nullptr;
    std::int64_t now_ms = 0;
    // Where the record of jobs that ran goes when the disk refuses it (none: only logged).
    LateRecords* late = nullptr;
  };
  // The frame's end of the handler's work: a 2xx answer commits the open transaction with the
  // step's `answered` (a failure is answered as the store error instead, and nothing of the
  // transaction stays); any other answer rolls it back. The effects then run.
  //
  // A 2xx answer of a route that commits before its answer, with print jobs or answer steps,
  // commits instead its work, its jobs (the outbox) and its answer as it stands; the jobs then
  // run on `bluetooth`'s printers, the answer is completed with their failures (`complete`)
  // and by the answer steps, and stored in a transaction of its own that forgets the kept rows
  // (an answer of 500 to 599 is not stored: the layer gives the claim up). A stop in between
  // leaves the claim in flight with its work kept, which a retry completes without running the
  // request again (api/idempotency.hpp). A disk that refuses that last transaction leaves the
  // jobs' outcome to `late`, written once a write gets through, so they never run again.
  Response finish(Response answer, const Ending& ending);
  // Whether the request's work committed with its answer as it stood: its claim must stay.
  bool work_kept() const { return work_kept_; }

  // The step of the layer that runs the request; the layer removes it before it goes.
  void join(Step& step) { step_ = &step; }
  void leave() { step_ = nullptr; }
  // The caller and key of a request that takes over a claim an ended attempt left in flight.
  std::optional<outbox::Owner> taken_over() const {
    if (step_ == nullptr || !step_->takes_over()) return std::nullopt;
    return step_->owner();
  }
  // Whether a transaction that ran the step's `begun` has committed.
  bool step_committed() const { return step_committed_; }

 private:
  // A write transaction of the unit's own, which the unit's seal lets through.
  store::StoreResult<store::db::OwnedWriteTransaction> begin();
  store::StoreResult<void> commit_open();
  // The answer kept in a transaction of its own (the handler left none open): a failure is only
  // logged, since whatever the handler did before stands.
  void keep_answer_alone(const Response& answer);
  Response finish_before_answer(Response answer, const Ending& ending);
  void run_effects();
  void clear_owed();

  const store::Store* store_;
  store::WriteSeal seal_;
  std::size_t reads_held_at_start_ = 0;
  std::optional<store::db::PooledConnection> read_;
  std::optional<store::db::OwnedWriteTransaction> tx_;
  Step* step_ = nullptr;
  bool step_in_open_ = false;  // the open transaction ran the step's `begun`
  bool step_committed_ = false;
  std::vector<outbox::Owed> owed_;
  std::vector<std::function<void()>> effects_;
  std::vector<AnswerStep> answer_steps_;
  bool work_kept_ = false;
};

// Whether an answer counts as the request's success: only then does its write commit.
bool succeeded(const Response& answer);

}  // namespace kelpo::hub
