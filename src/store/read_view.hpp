#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "store/store.hpp"

namespace kelpo::store {

// What a request's handler sees of the store: its read connections, snapshots and single
// statements, and no write transaction. A handler writes through its request's unit of work
// (hub/api/unit_of_work.hpp), which the route frame commits; `Store::begin()` is for the frame,
// the idempotency layer and the background writers handed the store itself. A view is a pointer
// to the store: copied freely, valid while the store is.
class ReadView {
 public:
  // Any store reads as a view of itself.
  ReadView(const Store& store) : store_(&store) {}  // NOLINT(google-explicit-constructor)

  StoreResult<db::Transaction> begin_read() const { return store_->begin_read(); }
  StoreResult<db::PooledConnection> acquire() const { return store_->acquire(); }
  template <class... Args>
  db::Query query(std::string_view sql, const Args&... args) const {
    return store_->query(sql, args...);
  }
  std::optional<StorageFault> storage_fault() const { return store_->storage_fault(); }
  const std::optional<std::filesystem::path>& path() const { return store_->path(); }
  const db::Pool& pool() const { return store_->pool(); }

 private:
  const Store* store_;
};

}  // namespace kelpo::store
