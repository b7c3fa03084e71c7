#pragma once

// The write of one request as one unit of work, owned by the route frame.

#include <cstddef>
#include <optional>

#include <vector>

#include "hub/api/http.hpp"
#include "hub/outbox.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

// The request's write transaction and how it ends. The router makes one per request, on the
// thread that runs the request, and points `Request::unit` at it for the layers and the
// handler's context; it lives until the answer leaves the layers. One thread uses it.
//
// The transaction begins on the first `write()` (BEGIN IMMEDIATE on the store's writer) and
// stays open across the handler's further calls, so everything the handler writes is one
// transaction. The frame ends it once the handler has returned (`finish`): a success answer
// commits it, anything else rolls it back. `commit_now()` commits early, for a handler whose next
// step is a side effect (printing) that must follow the commit and never hold the writer; a
// later `write()` then begins the request's next transaction.
//
// Every commit first checks that the thread holds no read connection it took since the unit
// began: a commit may wait for the writers queued behind it (group commit), and they may be
// waiting for a read connection, so one held across the commit can stall every writer. Holding
// one is a programming error (core::Fault: 500, rolled back).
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
  };

  // `store` may be null for a hub without one; `write()` is then a fault.
  explicit UnitOfWork(const store::Store* store);
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;

  // The request's open write transaction, begun now when none is open. A thread that holds it
  // must not call `Store::begin()`: it would wait for itself.
  store::StoreResult<store::db::WriteTransaction*> write();
  // Commits the open transaction now (nothing when none is open); after a failure it is gone,
  // rolled back.
  store::StoreResult<void> commit_now();
  // Rolls the open transaction back (nothing when none is open).
  void rollback();
  bool open() const { return tx_.has_value(); }

  // A print job the request owes once its work stands (a route that commits before its answer).
  void owe(outbox::Owed job) { owed_.push_back(std::move(job)); }

  // The frame's end of the handler's work: a 2xx answer commits the open transaction with the
  // step's `answered` (a failure is answered as the store error instead, and nothing of the
  // transaction stays); any other answer rolls it back. Only the answer is built after this.
  //
  // A 2xx answer of a request that owes print jobs commits instead its work, its jobs (the
  // outbox) and its answer as it stands; the jobs then run on `bluetooth`'s printers and the
  // answer, completed with their failures (`printErrors`), is stored in a transaction of its
  // own that forgets the kept rows. A stop in between leaves the claim in flight with its work
  // kept, which a retry completes without running the request again (api/idempotency.hpp).
  Response finish(Response answer, devices::BluetoothLink* bluetooth, std::int64_t now_ms);
  // Whether the request's work committed with its answer as it stood: its claim must stay.
  bool work_kept() const { return work_kept_; }

  // The step of the layer that runs the request; the layer removes it before it goes.
  void join(Step& step) { step_ = &step; }
  void leave() { step_ = nullptr; }
  // Whether a transaction that ran the step's `begun` has committed.
  bool step_committed() const { return step_committed_; }

 private:
  store::StoreResult<void> commit_open();
  // The answer kept in a transaction of its own (the handler left none open): a failure is only
  // logged, since whatever the handler did before stands.
  void keep_answer_alone(const Response& answer);
  void check_no_read_held() const;
  Response finish_owing(Response answer, devices::BluetoothLink* bluetooth, std::int64_t now_ms);

  const store::Store* store_;
  std::size_t reads_held_at_start_ = 0;
  std::optional<store::db::WriteTransaction> tx_;
  Step* step_ = nullptr;
  bool step_in_open_ = false;  // the open transaction ran the step's `begun`
  bool step_committed_ = false;
  std::vector<outbox::Owed> owed_;
  bool work_kept_ = false;
};

// Whether an answer counts as the request's success: only then does its write commit.
bool succeeded(const Response& answer);

}  // namespace kelpo::hub
