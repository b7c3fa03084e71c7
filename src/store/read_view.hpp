#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "store/db/pool.hpp"
#include "store/db/query.hpp"
#include "store/db/statement_text.hpp"
#include "store/db/transaction.hpp"
#include "store/storage_fault.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

class Store;

// A statement a view runs, checked where it is written: a SELECT, or a WITH that leads one
// (db/statement_text.hpp), so a write handed to a view stops the build.
class ReadStatement {
 public:
  template <std::size_t N>
  consteval ReadStatement(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1) {
    // Not a constant expression: a statement that is no read does not compile.
    if (!db::statement_text::reads(text_))
      throw "a read view runs SELECT and WITH statements alone";
  }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// A read connection as a request's handler holds it: single read statements, and the
// connection itself only where a store read operation or a snapshot takes one (it converts to
// `db::Connection&`); no batch of statements, no raw handle, no pool. The connection refuses
// control statements as well (db::ConnectOptions::refuse_control), so it stays a reader.
class ReadConnection {
 public:
  explicit ReadConnection(db::Connection& connection) : connection_(&connection) {}

  template <class... Args>
  db::Query query(ReadStatement sql, const Args&... args) {
    return connection_->query(sql.text(), args...);
  }
  operator db::Connection&() { return *connection_; }  // NOLINT(google-explicit-constructor)

 private:
  db::Connection* connection_;
};

// What a request's handler sees of the store: its read connections, snapshots and single
// statements, and no write transaction. A handler writes through its request's unit of work
// (hub/api/unit_of_work.hpp), which the route frame commits; `Store::begin()` is for the frame,
// the idempotency layer and the background writers handed the store itself. A view is a pointer
// to the store: copied freely, valid while the store is.
class ReadView {
 public:
  // Any store reads as a view of itself.
  ReadView(const Store& store) : store_(&store) {}  // NOLINT(google-explicit-constructor)

  // The store's own, as Store declares them (read_view.cpp, so that a view's users need not
  // see the store's definition).
  StoreResult<db::Transaction> begin_read() const;
  StoreResult<db::PooledConnection> acquire() const;
  // A single read statement on a read connection, as Store::query runs it.
  template <class... Args>
  db::Query query(ReadStatement sql, const Args&... args) const {
    return pool().query(sql.text(), args...);
  }
  std::optional<StorageFault> storage_fault() const;
  const std::optional<std::filesystem::path>& path() const;
  const db::Pool& pool() const;

 private:
  const Store* store_;
};

}  // namespace kelpo::store
