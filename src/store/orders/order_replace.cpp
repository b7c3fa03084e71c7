#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/enums.hpp"
#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/replace_plan.hpp"
#include "store/event_types.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/order_totals.hpp"
#include "store/orders/orders.hpp"
#include "store/rows/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

// An item discount as stored on the line `id`, carried over column by column.
struct CarriedDiscount {
  std::string id;
  DiscountColumns columns;
};

OrderError refusal_error(const core::orders::ReplaceRefusal& refusal) {
  using Kind = core::orders::ReplaceRefusal::Kind;
  switch (refusal.kind) {
    case Kind::unknown_item:
      return OrderError(OrderError::Kind::unknown_item, refusal.item_id);
    case Kind::duplicate_item:
      return OrderError(OrderError::Kind::duplicate_item, refusal.item_id);
    case Kind::sent_item_missing:
      break;
  }
  return OrderError(OrderError::Kind::sent_item_missing, refusal.item_id);
}

const core::OrderItem* find_item(const core::Order& order, const std::string& id) {
  for (const auto& item : order.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

}  // namespace

OrderResult<core::Order> update_order(db::WriteTransaction& tx, std::string_view order_id,
                                      const core::OrderInput& input,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto found, load_order(tx, order_id));
  if (!found) return std::unexpected(OrderError(OrderError::Kind::not_found));
  const core::Order& order = *found;
  if (order.status != core::OrderStatus::Open) {
    return std::unexpected(OrderError(OrderError::Kind::not_open));
  }
  if (input.table_id) KELPO_TRY(check_table_free(tx, input.table_id, order.id));

  // A line that a payment by item names stays while its payment row points at it, even once
  // that payment was refunded in full and the line reads as unpaid.
  KELPO_TRY_ASSIGN(const auto paid_item_ids,
                   tx.query("SELECT DISTINCT pi.order_item_id FROM payment_item pi\n"
                            "  JOIN payment p ON p.id = pi.payment_id WHERE p.order_id = ?",
                            order.id)
                       .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  const auto plan = core::orders::plan_replace(order.items, input.lines, paid_item_ids);
  if (!plan) return std::unexpected(refusal_error(plan.error()));

  std::vector<core::QuotedLine> priced;
  if (!plan->to_insert.empty()) {
    std::vector<core::CartLine> cart;
    for (const std::size_t position : plan->to_insert) cart.push_back(input.lines[position].line);
    auto quote = cart::price_lines(tx, cart);
    if (!quote) {
      const cart::CartError& error = quote.error();
      if (error.kind() == cart::CartError::Kind::line_invalid) {
        return std::unexpected(OrderError(error.at(plan->to_insert[error.index()])));
      }
      return std::unexpected(OrderError(error));
    }
    priced = std::move(quote->lines);
  }

  // An item discount stays only on a line that is still the one it was approved for; it is read
  // before the line's rows go.
  std::vector<CarriedDiscount> carried;
  for (std::size_t i = 0; i < plan->to_insert.size(); ++i) {
    const auto& item_id = input.lines[plan->to_insert[i]].item_id;
    if (!item_id) continue;
    const core::OrderItem* before = find_item(order, *item_id);
    const core::QuotedLine& line = priced[i];
    if (!before || !core::orders::keeps_item_discount(*before, line)) continue;
    KELPO_TRY_ASSIGN(auto stored, tx.query("SELECT discount_kind, discount_value, discount_reason\n"
                                           "  FROM order_item WHERE id = ?",
                                           *item_id)
                                      .fetch_one<DiscountColumns>());
    carried.push_back({.id = *item_id, .columns = std::move(stored)});
  }

  for (const auto& id : plan->to_delete) KELPO_TRY(delete_item(tx, id));
  for (std::size_t i = 0; i < plan->to_insert.size(); ++i) {
    const std::size_t position = plan->to_insert[i];
    const auto& item_id = input.lines[position].item_id;
    KELPO_TRY(insert_item(tx, order.id, item_id ? *item_id : core::id::new_id(), priced[i],
                          static_cast<std::int64_t>(position)));
  }
  for (const auto& discount : carried) {
    KELPO_TRY(tx.query("UPDATE order_item SET discount_kind = ?, discount_value = ?,\n"
                       "    discount_reason = ? WHERE id = ?",
                       discount.columns.discount_kind, discount.columns.discount_value,
                       discount.columns.discount_reason, discount.id)
                  .execute());
  }
  for (const auto& [id, position] : plan->locked_sorts) {
    KELPO_TRY(tx.query("UPDATE order_item SET sort = ? WHERE id = ?",
                       static_cast<std::int64_t>(position), id)
                  .execute());
  }
  const auto updated =
      tx.query(
            "UPDATE orders SET type = ?, table_id = ?, covers = ?, customer_name = ?,\n"
            "    customer_phone = ?, customer_address = ?, notes = ?, bill_printed_at = NULL\n"
            " WHERE id = ?",
            core::to_text(input.type), input.table_id, input.covers, input.customer.name,
            input.customer.phone, input.customer.address, input.notes, order.id)
          .execute();
  if (!updated) return std::unexpected(table_insert_error(updated.error()));
  KELPO_TRY(recompute_totals(tx, order.id, now_ms));

  KELPO_TRY_ASSIGN(auto reloaded, load_order(tx, order.id));
  if (!reloaded) core::fault("replaced order loads");
  if (reloaded->balance_cents < 0) return std::unexpected(OrderError(OrderError::Kind::below_paid));
  KELPO_TRY(record_order_event(tx, EventType::OrderUpdated, *reloaded, staff_id));
  return std::move(*reloaded);
}

}  // namespace kelpo::store::orders
