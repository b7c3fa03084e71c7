#include "store/db/transaction.hpp"

#include <utility>

#include "store/db/pool.hpp"

namespace kelpo::store::db {

Result<Transaction> Transaction::open(Connection& connection, std::string_view begin,
                                      std::shared_ptr<void> keep_alive) {
  // The connection's own statements: a handler's connection refuses these texts from it.
  auto begun = connection.run_control(ControlKey{}, begin);
  if (!begun) return std::unexpected(std::move(begun).error());
  connection.failure_in_transaction_.reset();
  return Transaction(connection, std::move(keep_alive));
}

Result<Transaction> Transaction::begin(Connection& connection, WriterKey /*key*/,
                                       std::shared_ptr<void> keep_alive) {
  return open(connection, "BEGIN IMMEDIATE", std::move(keep_alive));
}

Result<Transaction> Transaction::begin_deferred(Connection& connection,
                                                std::shared_ptr<void> keep_alive) {
  return open(connection, "BEGIN", std::move(keep_alive));
}

Transaction Transaction::part_of(Connection& connection, std::unique_ptr<TransactionPart> part) {
  Transaction tx(connection, nullptr);
  tx.part_ = std::move(part);
  return tx;
}

Transaction::Transaction(Transaction&& other) noexcept
    : keep_alive_(std::move(other.keep_alive_)),
      part_(std::move(other.part_)),
      connection_(std::exchange(other.connection_, nullptr)),
      active_(std::exchange(other.active_, false)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  if (!active_) core::fault("commit of a transaction that is no longer open");
  if (part_) {
    // Kept or not, the part is over: the connection is the next caller's.
    active_ = false;
    connection_ = nullptr;
    return std::exchange(part_, nullptr)->commit();
  }
  auto done = connection_->run_control(ControlKey{}, "COMMIT");
  // Still open: dropping the transaction rolls it back.
  if (!done) return std::unexpected(std::move(done).error());
  active_ = false;
  // The connection goes back now rather than when this object goes out of scope, and before the
  // commit is announced: the writer connection has a queue of callers, and neither the wake-ups
  // of the listeners nor the answer built after a commit need hold it.
  std::function<void()> announce;
  if (std::exchange(connection_->watched_insert_, false)) announce = connection_->after_commit_;
  connection_ = nullptr;
  keep_alive_.reset();
  if (announce) announce();
  return {};
}

void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  if (part_) {
    connection_ = nullptr;
    std::exchange(part_, nullptr)->rollback();
    return;
  }
  // SQLite may already have rolled back by itself (for example after SQLITE_FULL);
  // a ROLLBACK then has nothing to do.
  if (!connection_->in_autocommit()) (void)connection_->run_control(ControlKey{}, "ROLLBACK");
}

Result<void> OwnedWriteTransaction::commit() {
  if (readers_ != nullptr && readers_->held_by_this_thread() > reads_held_) {
    core::fault("a read connection was held across a commit");
  }
  return handle_.tx_.commit();
}

Result<bool> OwnedWriteTransaction::attempt(const std::function<bool(WriteTransaction&)>& step) {
  Connection& connection = handle_.connection();
  if (auto saved = connection.run_control(ControlKey{}, "SAVEPOINT attempt"); !saved) {
    return std::unexpected(std::move(saved).error());
  }
  const bool kept = step(handle_);
  if (!kept) {
    if (auto undone = connection.run_control(ControlKey{}, "ROLLBACK TO attempt"); !undone) {
      return std::unexpected(std::move(undone).error());
    }
  }
  if (auto released = connection.run_control(ControlKey{}, "RELEASE attempt"); !released) {
    return std::unexpected(std::move(released).error());
  }
  return kept;
}

}  // namespace kelpo::store::db
