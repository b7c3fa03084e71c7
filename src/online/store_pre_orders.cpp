#include "online/store_pre_orders.hpp"

#include "store/online/online_order_intake.hpp"

namespace kelpo::online {

namespace {

template <class Write>
std::expected<void, Error> in_transaction(const store::Store& store, Write write) {
  auto tx = store.begin();
  if (!tx) return std::unexpected(Error::store(tx.error()));
  if (auto written = write(*tx); !written) return std::unexpected(Error::store(written.error()));
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(Error::store(store::StoreError(committed.error())));
  }
  return {};
}

}  // namespace

std::expected<void, Error> StorePreOrders::place(const core::online::IncomingOrder& order) {
  const std::int64_t now = clock_.now_ms();
  return in_transaction(store_, [&](store::db::WriteTransaction& tx) {
    return store::online_orders::insert_incoming(tx, order, now);
  });
}

std::expected<void, Error> StorePreOrders::cancel(const std::string& order_id) {
  const std::int64_t now = clock_.now_ms();
  return in_transaction(store_, [&](store::db::WriteTransaction& tx) {
    return store::online_orders::cancel_if_pending(tx, order_id, now);
  });
}

}  // namespace kelpo::online
