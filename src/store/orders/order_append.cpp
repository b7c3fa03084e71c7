#include "store/orders/order_append.hpp"

#include <utility>

#include "store/orders/orders.hpp"

#include <utility>

#include "store/try.hpp"

namespace kelpo::store::orders {

OrderResult<core::Order> append_lines(db::WriteTransaction& tx, std::string_view order_id,
                                      std::span<const core::CartLine> lines,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto found, load_order(tx, order_id));
  if (!found) return std::unexpected(OrderError(OrderError::Kind::not_found));
  const core::Order& order = *found;

  core::OrderInput input;
  input.type = order.type;
  input.table_id = order.table_id;
  input.covers = order.covers;
  input.customer = order.customer;
  input.notes = order.notes;
  for (const auto& item : order.items) {
    if (item.voided_at) continue;
    // The stored picks and changes, so that an unsent line is priced as the same dish again.
    input.lines.push_back({.line = {.product_id = item.product_id,
                                    .quantity = item.quantity,
                                    .size_id = item.size_id,
                                    .options = item.options,
                                    .ingredients = item.changes,
                                    .notes = item.notes},
                           .item_id = item.id});
  }
  for (const auto& line : lines) input.lines.push_back({.line = line, .item_id = std::nullopt});
  return update_order(tx, order_id, input, staff_id, now_ms);
}

}  // namespace kelpo::store::orders
