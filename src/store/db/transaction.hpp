#pragma once

// Transactions: BEGIN IMMEDIATE (or deferred) ... COMMIT, rolled back when dropped uncommitted.
// `Transaction` is any transaction on a connection (a read snapshot, the opener's own);
// `WriteTransaction` is the one type a store write operation takes, and only the store's
// `begin()` makes one, so "runs in the caller's write transaction" is checked by the compiler.
// Its commit belongs to whoever began it (`OwnedWriteTransaction`): code handed a
// `WriteTransaction&` (a store operation, a request's handler) can write in it, never end it.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "core/fault.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {
class Store;
namespace migrations {
class Runner;
}
}  // namespace kelpo::store

namespace kelpo::store::db {

class GroupCommit;

// The right to begin a write transaction (BEGIN IMMEDIATE) on a connection, held by the store's
// writer path alone: the store, its group commit and the opener's migrations. Code handed a
// connection, a handler's read connection among them, cannot begin a write on it.
class WriterKey {
 private:
  WriterKey() = default;
  friend class kelpo::store::Store;
  friend class kelpo::store::migrations::Runner;
  friend class GroupCommit;
};

// How a transaction that is one caller's part of a longer one ends (see GroupCommit): the
// part keeps or undoes its own work, and the connection goes on to the next caller.
class TransactionPart {
 public:
  virtual ~TransactionPart() = default;
  // Keeps the part's work; returns once it has committed with the rest, or why it did not.
  virtual Result<void> commit() = 0;
  // Undoes the part's work alone.
  virtual void rollback() = 0;
};

// An open transaction on one connection; rolls back when dropped without a commit.
// Pass it wherever a `db::Connection&` is taken: it converts implicitly.
class Transaction {
 public:
  // BEGIN IMMEDIATE: takes the write lock at once, for a transaction that may write (only the
  // writer path holds the key). `keep_alive` holds what owns the connection (a pooled
  // connection) for the transaction's life.
  static Result<Transaction> begin(Connection& connection, WriterKey key,
                                   std::shared_ptr<void> keep_alive = nullptr);
  // BEGIN (deferred): takes locks as statements need them, for a read-only snapshot.
  static Result<Transaction> begin_deferred(Connection& connection,
                                            std::shared_ptr<void> keep_alive = nullptr);
  // A transaction whose commit and rollback are `part`'s (begun by its maker); the connection
  // may not be used once it ended either way.
  static Transaction part_of(Connection& connection, std::unique_ptr<TransactionPart> part);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // Commits and gives the connection back; the transaction may not be used after.
  Result<void> commit();
  // Rolls back now; also what dropping the transaction does.
  void rollback();

  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    return connection().query(sql, args...);
  }

  Connection& connection() {
    if (connection_ == nullptr) core::fault("transaction used after it ended");
    return *connection_;
  }
  operator Connection&() { return connection(); }
  bool active() const { return active_; }

 private:
  static Result<Transaction> open(Connection& connection, std::string_view begin,
                                  std::shared_ptr<void> keep_alive);
  Transaction(Connection& connection, std::shared_ptr<void> keep_alive)
      : keep_alive_(std::move(keep_alive)), connection_(&connection) {}

  std::shared_ptr<void> keep_alive_;
  std::unique_ptr<TransactionPart> part_;
  Connection* connection_;
  bool active_ = true;
};

class Pool;

// The write transaction of a store as the code it is handed sees it: BEGIN IMMEDIATE on the
// store's writer connection, held until its owner ends it. Every store operation that changes
// the database takes one, and the read operations take it as a `Connection&`. It has no commit:
// only its owner (`OwnedWriteTransaction`, which `Store::begin()` gives) commits, so a store
// operation or a request's handler cannot end the work of the one that handed it over. One
// thread uses it.
class WriteTransaction {
 public:
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;

  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    return tx_.query(sql, args...);
  }

  Connection& connection() { return tx_.connection(); }
  operator Connection&() { return tx_.connection(); }
  bool active() const { return tx_.active(); }

 protected:
  WriteTransaction(WriteTransaction&&) noexcept = default;
  explicit WriteTransaction(Transaction tx) : tx_(std::move(tx)) {}
  ~WriteTransaction() = default;

  Transaction tx_;
};

// A write transaction as its beginner holds it: made only by `Store::begin()` (and by the
// store's opener for its start-up steps), and the only form that commits. Rolls back when
// dropped without a commit. Hand the work it does a `WriteTransaction&`. One thread uses it.
//
// Nothing held across a commit: while writers queue they commit together (db::GroupCommit), so
// a commit may wait for the writers queued behind it, and they may be waiting for a read
// connection. A commit therefore first checks that its thread holds no more read connections of
// the store than it held when the transaction's caller began (`reads_held`, given by the store):
// one more is a programming error (core::Fault, and the transaction rolls back as it is
// dropped). Every commit of the process is checked here (transaction.cpp), and only here.
class OwnedWriteTransaction : public WriteTransaction {
 public:
  OwnedWriteTransaction(OwnedWriteTransaction&&) noexcept = default;
  ~OwnedWriteTransaction() = default;

  // Commits and gives the writer connection back; the transaction may not be used after.
  Result<void> commit();
  void rollback() { tx_.rollback(); }

 private:
  friend class kelpo::store::Store;
  // `readers`: the pool whose connections must not be held across the commit beyond
  // `reads_held`; none for the opener's own transaction, which runs before any reader.
  OwnedWriteTransaction(Transaction tx, const Pool* readers, std::size_t reads_held)
      : WriteTransaction(std::move(tx)), readers_(readers), reads_held_(reads_held) {}

  const Pool* readers_ = nullptr;
  std::size_t reads_held_ = 0;
};

}  // namespace kelpo::store::db
