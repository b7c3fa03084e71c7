#include "store/db/group_commit.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "store/db/hold_meter.hpp"

namespace kelpo::store::db {

namespace {

using Clock = std::chrono::steady_clock;

// A caller queued for the writer. The writer is handed to the first in line, never taken by
// whoever looks first: a caller that arrives, or comes back, while others wait queues behind
// them, so none waits more turns than there were callers ahead of it when it came.
// The one handing over wakes it: a waiter sleeps until then, on no core. (A head of the line that
// spun on the CPU for its turn took a quarter of the hub's CPU under load, and on a small PC
// competed for a core with the very thread that held the writer.)
struct Waiter {
  std::condition_variable wake;
  bool handed = false;  // under the mutex
};

// How the transaction a group shares ended; its callers wait for it.
struct Outcome {
  bool done = false;
  std::optional<Error> failure;
};

// The failure told to every caller of a group that SQLite rolled back by itself: the code of
// the statement failure that made it, if the connection knows it.
Error rolled_back(const Connection& connection) {
  std::string message = "the write transaction was rolled back";
  const auto& cause = connection.failure_in_transaction();
  if (!cause) return Error::sqlite(SQLITE_ABORT_ROLLBACK, std::move(message));
  return Error::sqlite(cause->sqlite_code(), message + ": " + cause->message());
}

}  // namespace

struct GroupCommit::State {
  State(Pool writer, std::chrono::milliseconds acquire_timeout, std::size_t max_members,
        BeforeGroup before_group, Check check)
      : writer(std::move(writer)),
        acquire_timeout(acquire_timeout),
        max_members(max_members),
        before_group(std::move(before_group)),
        check(std::move(check)) {}

  const Pool writer;
  const std::chrono::milliseconds acquire_timeout;
  const std::size_t max_members;
  const BeforeGroup before_group;
  const Check check;

  Result<void> checked() const { return check ? check() : Result<void>{}; }

  std::mutex mutex;
  std::condition_variable committed;  // a group's transaction ended
  bool busy = false;                  // a caller is working on the writer
  std::deque<Waiter*> queue;          // callers in begin() waiting for it, first in line first

  // Measures each hold when asked (see HoldMeter); only the busy caller touches the marks.
  const std::unique_ptr<HoldMeter> meter = HoldMeter::from_environment();
  HoldMeter::Mark hold_from, commit_from, commit_to;

  // The calling thread has just been given the writer.
  void took_writer() {
    if (meter) hold_from = HoldMeter::now();
  }

  // The working caller is done with the writer: the first in line gets it, else it is free.
  // Called with the mutex held, by that caller.
  void release_writer() {
    if (meter) {
      meter->held(hold_from, HoldMeter::now(), commit_from, commit_to);
      commit_from = commit_to = {};
    }
    if (queue.empty()) {
      busy = false;
      return;
    }
    Waiter* next = queue.front();
    queue.pop_front();
    next->handed = true;
    next->wake.notify_one();
  }

  // Waits in line until the writer is handed over, at most until `deadline`; answers whether it
  // was. Called with the mutex held.
  bool wait_turn(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    Waiter me;
    queue.push_back(&me);
    if (me.wake.wait_until(lock, deadline, [&] { return me.handed; })) return true;
    std::erase(queue, &me);
    return false;
  }

  // The open group. Only the busy caller touches `shared`; the others look at `outcome`.
  std::optional<Transaction> shared;  // BEGIN IMMEDIATE ... on the writer, holding its lease
  std::shared_ptr<Outcome> outcome;
  std::size_t members = 0;  // callers whose work the open transaction carries

  // The busy caller is done with the writer: its work kept (a released savepoint) or not.
  // Leaves the group open for the next caller when one waits and there is room, else commits
  // it; a caller whose work was kept returns once the group's transaction ended, with how.
  Result<void> finish(bool kept) {
    std::unique_lock lock(mutex);
    const auto group = outcome;
    if (shared->connection().in_autocommit()) {
      // SQLite rolled the whole transaction back by itself: every caller of the group so far
      // lost its work, each told the cause (a full disk answers as one) by its code.
      group->failure = rolled_back(shared->connection());
      std::optional<Transaction> ended = std::exchange(shared, std::nullopt);
      end_group(lock, std::move(ended));
      if (kept) return std::unexpected(*group->failure);
      return {};
    }
    if (kept) ++members;
    if (!queue.empty() && members < max_members) {
      release_writer();
      if (!kept) return {};
      committed.wait(lock, [&] { return group->done; });
      if (group->failure) return std::unexpected(*group->failure);
      return {};
    }
    // The last of the group: it commits while still holding the writer, so no caller begins
    // on a transaction that is committing.
    std::optional<Transaction> ending = std::exchange(shared, std::nullopt);
    const bool any_work = members > 0;
    lock.unlock();
    Result<void> done;
    if (any_work) {
      // Asked before the COMMIT and again after it: files that went from their path while it
      // ran took a write that no one will find there.
      done = checked();
      if (meter) commit_from = HoldMeter::now();
      if (done) done = ending->commit();  // announces the group's events; the lease goes back
      if (meter) commit_to = HoldMeter::now();
      if (done) done = checked();
    } else {
      ending->rollback();
    }
    if (!done) group->failure = done.error();
    lock.lock();
    end_group(lock, std::move(ending));  // rolls back what a failed commit left
    if (kept && !done) return std::unexpected(std::move(done).error());
    return {};
  }

  // The group is over: the next caller begins a new one. Called with the mutex held.
  void end_group(std::unique_lock<std::mutex>& lock, std::optional<Transaction> ended) {
    auto group = std::exchange(outcome, nullptr);
    members = 0;
    group->done = true;
    lock.unlock();
    ended.reset();  // rolls back when not committed; gives the writer back to its pool
    lock.lock();
    release_writer();
    committed.notify_all();
  }
};

namespace {

// One caller's work in the group's transaction: a savepoint, kept or undone.
class Part final : public TransactionPart {
 public:
  Part(std::shared_ptr<GroupCommit::State> state, Connection& connection, ControlKey key)
      : state_(std::move(state)), connection_(connection), key_(key) {}

  Result<void> commit() override {
    if (auto released = connection_.run_control(key_, "RELEASE part"); !released) {
      undo();
      (void)state_->finish(false);
      return std::unexpected(std::move(released).error());
    }
    return state_->finish(true);
  }

  void rollback() override {
    undo();
    (void)state_->finish(false);
  }

 private:
  void undo() {
    if (connection_.in_autocommit()) return;  // SQLite already rolled everything back
    (void)connection_.run_control(key_, "ROLLBACK TO part; RELEASE part");
  }

  std::shared_ptr<GroupCommit::State> state_;
  Connection& connection_;
  ControlKey key_;
};

}  // namespace

GroupCommit::GroupCommit(Pool writer, std::chrono::milliseconds acquire_timeout,
                         std::size_t max_members, BeforeGroup before_group, Check check)
    : state_(std::make_shared<State>(std::move(writer), acquire_timeout, max_members,
                                     std::move(before_group), std::move(check))) {}

Result<Transaction> GroupCommit::begin() const {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.busy) {
    s.busy = true;
  } else if (!s.wait_turn(lock, Clock::now() + s.acquire_timeout)) {
    return std::unexpected(Error::pool_timed_out());
  }
  s.took_writer();
  if (!s.shared) {
    lock.unlock();
    auto begun = [&]() -> Result<Transaction> {
      if (auto held = s.checked(); !held) return std::unexpected(std::move(held).error());
      auto lease = s.writer.acquire();
      if (!lease) return std::unexpected(std::move(lease).error());
      auto shared = std::make_shared<PooledConnection>(std::move(*lease));
      Connection& connection = shared->connection();
      if (s.before_group) s.before_group(connection);
      return Transaction::begin(connection, WriterKey{}, std::move(shared));
    }();
    lock.lock();
    if (!begun) {
      s.release_writer();
      return std::unexpected(std::move(begun).error());
    }
    s.shared.emplace(std::move(*begun));
    s.outcome = std::make_shared<Outcome>();
  }
  lock.unlock();
  Connection& connection = s.shared->connection();
  if (auto saved = connection.run_control(ControlKey{}, "SAVEPOINT part"); !saved) {
    (void)s.finish(false);
    return std::unexpected(std::move(saved).error());
  }
  return Transaction::part_of(connection, std::make_unique<Part>(state_, connection, ControlKey{}));
}

std::size_t GroupCommit::waiting_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace kelpo::store::db
