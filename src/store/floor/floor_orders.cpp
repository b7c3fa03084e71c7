#include "store/floor/floor_orders.hpp"

#include <utility>

#include "store/event_types.hpp"
#include "store/orders/order_merge.hpp"
#include "store/orders/order_read.hpp"
#include "store/try.hpp"

namespace kelpo::store::floor::orders {
namespace {

using store::orders::OrderError;

// The join found both orders through their tables in this transaction, so only the merge's
// refusals about money and status can reach a guest at the floor.
FloorError from_order_error(OrderError error) {
  switch (error.kind()) {
    case OrderError::Kind::not_open:
      return FloorError(FloorError::Kind::order_not_open);
    case OrderError::Kind::order_has_payments:
      return FloorError(FloorError::Kind::order_has_payments);
    case OrderError::Kind::order_has_discount:
      return FloorError(FloorError::Kind::order_has_discount);
    case OrderError::Kind::not_found:
      return FloorError(FloorError::Kind::not_found, "order");
    case OrderError::Kind::store:
      return FloorError(*error.store());
    default:
      break;
  }
  // same_order and the replace's refusals cannot come out of a merge of two tables' orders.
  return FloorError(FloorError::Kind::order_not_open);
}

}  // namespace

FloorResult<void> move_to_table(db::WriteTransaction& tx, std::string_view order_id,
                                std::string_view table_id, std::optional<std::string_view> staff_id,
                                std::int64_t now_ms) {
  KELPO_TRY(tx.query("UPDATE orders SET table_id = ?, updated_at = ? WHERE id = ? AND "
                     "status = 'open'",
                     table_id, now_ms, order_id)
                .execute());
  KELPO_TRY(store::orders::load_and_record(tx, EventType::OrderUpdated, order_id, staff_id));
  return {};
}

FloorResult<void> merge(db::WriteTransaction& tx, std::string_view target_id,
                        std::string_view source_id, std::optional<std::string_view> staff_id,
                        std::int64_t now_ms) {
  auto merged = store::orders::merge_orders(tx, target_id, source_id, staff_id, now_ms);
  if (!merged) return std::unexpected(from_order_error(std::move(merged).error()));
  return {};
}

}  // namespace kelpo::store::floor::orders
