#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "store/db/pool.hpp"
#include "store/db/query.hpp"
#include "store/db/transaction.hpp"
#include "store/storage_fault.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

class Store;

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
  // A single statement on a read connection, as Store::query runs it.
  template <class... Args>
  db::Query query(std::string_view sql, const Args&... args) const {
    return pool().query(sql, args...);
  }
  std::optional<StorageFault> storage_fault() const;
  const std::optional<std::filesystem::path>& path() const;
  const db::Pool& pool() const;

 private:
  const Store* store_;
};

}  // namespace kelpo::store
