#include "store/read_view.hpp"

#include "store/store.hpp"

namespace kelpo::store {

StoreResult<db::Transaction> ReadView::begin_read() const { return store_->begin_read(); }

StoreResult<db::PooledConnection> ReadView::acquire() const { return store_->acquire(); }

std::optional<StorageFault> ReadView::storage_fault() const { return store_->storage_fault(); }

const std::optional<std::filesystem::path>& ReadView::path() const { return store_->path(); }

const db::Pool& ReadView::pool() const { return store_->pool(); }

}  // namespace kelpo::store
