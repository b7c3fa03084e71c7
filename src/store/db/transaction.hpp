#pragma once

// Transactions: BEGIN IMMEDIATE (or deferred) ... COMMIT, rolled back when dropped uncommitted.
// `Transaction` is any transaction on a connection (a read snapshot, the opener's own);
// `WriteTransaction` is the one type a store write operation takes, and only the store's
// `begin()` makes one, so "runs in the caller's write transaction" is checked by the compiler.
// Its commit belongs to whoever began it (`OwnedWriteTransaction`): code handed a
// `WriteTransaction&` (a store operation, a request's handler) can write in it, never end it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/fault.hpp"
#include "store/db/connection.hpp"
#include "store/db/statement_text.hpp"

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

// A statement run through a write handle. A constant text is checked where it is written
// (db/statement_text.hpp): one that begins, ends or marks a transaction, sets a pragma or
// attaches a file stops the build, since the handle's holder owns the transaction. A text built
// at run time (a list's placeholders, a table of statements) meets the writer connection's
// authorizer instead, which refuses the same statements when they are prepared.
class WriteStatement {
 public:
  template <std::size_t N>
  consteval WriteStatement(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1) {
    // Not a constant expression: a statement that controls the transaction does not compile.
    if (statement_text::controls(text_)) {
      throw "a write handle runs no statement that begins, ends or marks a transaction, sets a "
            "pragma or attaches a file";
    }
  }
  template <class Text>
  requires(!std::is_array_v<Text> && std::is_convertible_v<const Text&, std::string_view>)
      WriteStatement(const Text& text)  // NOLINT(google-explicit-constructor)
      : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The write transaction of a store as the code it is handed sees it: BEGIN IMMEDIATE on the
// store's writer connection, held until its owner ends it. Every store operation that changes
// the database takes one, and the read operations take it as a `Connection&`. It has no commit,
// and nothing to cast it to that has one: its owner (`OwnedWriteTransaction`, which
// `Store::begin()` gives) holds it and alone commits, so a store operation or a request's
// handler cannot end the work of the one that handed it over. One thread uses it.
class WriteTransaction {
 public:
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;

  template <class... Args>
  Query query(WriteStatement sql, const Args&... args) {
    return tx_.query(sql.text(), args...);
  }

  Connection& connection() { return tx_.connection(); }
  operator Connection&() { return tx_.connection(); }
  bool active() const { return tx_.active(); }

 private:
  friend class OwnedWriteTransaction;
  WriteTransaction(WriteTransaction&&) noexcept = default;
  explicit WriteTransaction(Transaction tx) : tx_(std::move(tx)) {}
  ~WriteTransaction() = default;

  Transaction tx_;
};

// A write transaction as its beginner holds it: made only by `Store::begin()` (and by the
// store's opener for its start-up steps), and the only form that commits. Rolls back when
// dropped without a commit. Hand the work it does the `WriteTransaction&` it holds (it converts
// to one). One thread uses it.
//
// Nothing held across a commit: while writers queue they commit together (db::GroupCommit), so
// a commit may wait for the writers queued behind it, and they may be waiting for a read
// connection. A commit therefore first checks that its thread holds no more read connections of
// the store than it held when the transaction's caller began (`reads_held`, given by the store):
// one more is a programming error (core::Fault, and the transaction rolls back as it is
// dropped). Every commit of the process is checked here (transaction.cpp), and only here.
class OwnedWriteTransaction {
 public:
  OwnedWriteTransaction(OwnedWriteTransaction&&) noexcept = default;
  OwnedWriteTransaction& operator=(OwnedWriteTransaction&&) = delete;
  ~OwnedWriteTransaction() = default;

  // The transaction as the work it is handed sees it.
  WriteTransaction& handle() { return handle_; }
  operator WriteTransaction&() { return handle_; }         // NOLINT(google-explicit-constructor)
  operator Connection&() { return handle_.connection(); }  // NOLINT(google-explicit-constructor)
  template <class... Args>
  Query query(WriteStatement sql, const Args&... args) {
    return handle_.query(sql, args...);
  }
  Connection& connection() { return handle_.connection(); }
  bool active() const { return handle_.active(); }

  // Commits and gives the writer connection back; the transaction may not be used after.
  Result<void> commit();
  void rollback() { handle_.tx_.rollback(); }
  // Runs `step` in a savepoint of the transaction: a step that answers false takes back its own
  // writes alone, and the transaction's earlier writes stay. Answers whether the step's writes
  // stay; the connection's refusal of the savepoint is its error.
  Result<bool> attempt(const std::function<bool(WriteTransaction&)>& step);

 private:
  friend class kelpo::store::Store;
  // `readers`: the pool whose connections must not be held across the commit beyond
  // `reads_held`; none for the opener's own transaction, which runs before any reader.
  OwnedWriteTransaction(Transaction tx, const Pool* readers, std::size_t reads_held)
      : handle_(std::move(tx)), readers_(readers), reads_held_(reads_held) {}

  WriteTransaction handle_;
  const Pool* readers_ = nullptr;
  std::size_t reads_held_ = 0;
};

}  // namespace kelpo::store::db
