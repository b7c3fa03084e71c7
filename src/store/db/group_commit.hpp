#pragma once

// Write transactions of several callers committed as one.
//
// SQLite admits one writer, and every commit writes each page it changed to the log again: a
// burst of orders rewrites the same last pages of the order, event and index trees, once a
// commit, and the COMMIT was a quarter of the writer's time. So while callers queue for the
// writer, their transactions share one: each caller's work runs in a savepoint of a transaction
// that stays open from one caller to the next, and the caller that finds nobody waiting behind
// it (or the group full) commits them all. Every caller's commit() returns only once that commit
// is done, so after it the caller's writes are in the database, as with a transaction of its own.
//
// A caller's rollback undoes its own savepoint alone. A COMMIT that fails fails every caller of
// the group (their writes are all rolled back, so a retry is safe); so does SQLite rolling the
// whole transaction back by itself (a full disk, an I/O error), each caller then failing with the
// code of the statement failure that made it roll back.
//
// What it asks of callers: between a transaction's begin and the return of its commit() nothing
// may be held that a writer behind it waits for (a lock, the last free read connection), since
// a commit waits for the writers queued behind it, at most `max_members` - 1 of them: see
// db::OwnedWriteTransaction, whose commit checks it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "store/db/pool.hpp"
#include "store/db/transaction.hpp"

namespace kelpo::store::db {

class GroupCommit {
 public:
  // Eight callers a commit: past that, the pages a group shares no longer shrink its log
  // writes much, while the first caller waits for every later one.
  static constexpr std::size_t kMaxMembers = 8;

  // What runs on the writer connection before each group begins, outside any transaction (the
  // checkpointer's restart of a long log); the group's first caller waits for it.
  using BeforeGroup = std::function<void(Connection&)>;
  // What must hold for a group to begin and for its commit to be acknowledged (the database's
  // files still at their path): asked before each group begins, before its COMMIT and after
  // it. Failing before the COMMIT, the group is rolled back; after it, every caller of the group
  // is told the failure all the same, since what it committed cannot be kept.
  using Check = std::function<Result<void>()>;

  // `writer` is the pool of the one writer connection; a group takes it from the pool for its
  // life and gives it back when it commits. A caller waits at most `acquire_timeout` for it.
  GroupCommit(Pool writer, std::chrono::milliseconds acquire_timeout,
              std::size_t max_members = kMaxMembers, BeforeGroup before_group = {},
              Check check = {});

  // A write transaction on the writer connection: the first of a group begins it (BEGIN
  // IMMEDIATE), every caller works in a savepoint of it. A caller waits while another holds the
  // writer, in line: the writer goes to the callers in the order they came. Copies share the
  // writer and its queue.
  Result<Transaction> begin() const;
  // Callers waiting in begin() for the writer.
  std::size_t waiting_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kelpo::store::db
