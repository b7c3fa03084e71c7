#include "store/payments/adjustments.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/fault.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/event_types.hpp"
#include "store/orders/order_read.hpp"
#include "store/orders/order_totals.hpp"
#include "store/payments/voids.hpp"
#include "store/try.hpp"

namespace kelpo::store::adjustments {
namespace {

using core::json::Json;
using Kind = AdjustmentError::Kind;

StoreResult<void> audit_row(db::WriteTransaction& tx, std::string_view action,
                            std::string_view order_id, const Actor& actor, Json details,
                            std::int64_t now_ms) {
  return audit::record(tx,
                       {.action = action,
                        .staff_id = actor.staff_id,
                        .approved_by = actor.approved_by,
                        .entity = "order",
                        .entity_id = order_id,
                        .details = std::move(details)},
                       now_ms);
}

// What each adjustment's audit row and event carry, written by their records.
struct DiscountDetails {
  std::optional<std::string> item_id;
  std::optional<core::Discount> discount;
};
constexpr auto describe(core::json::For<DiscountDetails>) {
  using core::json::field;
  return core::json::record<DiscountDetails>("DiscountDetails",
                                             field("itemId", &DiscountDetails::item_id),
                                             field("discount", &DiscountDetails::discount));
}

struct ItemVoidDetails {
  std::string item_id;
  std::optional<std::string> name;
  std::string reason;
  bool was_made = false;
};
constexpr auto describe(core::json::For<ItemVoidDetails>) {
  using core::json::field;
  return core::json::record<ItemVoidDetails>(
      "ItemVoidDetails", field("itemId", &ItemVoidDetails::item_id),
      field("name", &ItemVoidDetails::name), field("reason", &ItemVoidDetails::reason),
      field("wasMade", &ItemVoidDetails::was_made));
}

struct OrderVoidDetails {
  std::string number;
  std::string reason;
  bool was_made = false;
  std::int64_t total_cents = 0;
};
constexpr auto describe(core::json::For<OrderVoidDetails>) {
  using core::json::field;
  return core::json::record<OrderVoidDetails>(
      "OrderVoidDetails", field("number", &OrderVoidDetails::number),
      field("reason", &OrderVoidDetails::reason), field("wasMade", &OrderVoidDetails::was_made),
      field("totalCents", &OrderVoidDetails::total_cents));
}

struct OrderVoided {
  core::Order order;
};
constexpr auto describe(core::json::For<OrderVoided>) {
  return core::json::record<OrderVoided>("OrderVoided",
                                         core::json::field("order", &OrderVoided::order));
}

}  // namespace

AdjustmentResult<core::Order> load_open_order(db::Connection& connection,
                                              std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto order, orders::load_order(connection, order_id));
  if (!order) return std::unexpected(AdjustmentError(Kind::not_found));
  if (order->status != core::OrderStatus::Open) {
    return std::unexpected(AdjustmentError(Kind::not_open));
  }
  return std::move(*order);
}

AdjustmentResult<core::OrderItem> live_item(const core::Order& order, std::string_view item_id) {
  const auto found = std::ranges::find_if(order.items, [&](const core::OrderItem& item) {
    return item.id == item_id && !item.voided_at;
  });
  if (found == order.items.end()) return std::unexpected(AdjustmentError(Kind::unknown_item));
  return *found;
}

AdjustmentResult<core::Order> set_discount(db::WriteTransaction& tx, std::string_view order_id,
                                           std::optional<std::string_view> item_id,
                                           const std::optional<core::Discount>& discount,
                                           const Actor& actor, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto order, load_open_order(tx, order_id));
  std::optional<std::string_view> kind;
  std::optional<std::int64_t> value;
  std::optional<std::string_view> reason;
  if (discount) {
    kind = core::discount::kind_text(discount->kind);
    value = discount->value;
    reason = discount->reason;
  }
  if (item_id) {
    KELPO_TRY(live_item(order, *item_id));
    KELPO_TRY(tx.query("UPDATE order_item SET discount_kind = ?, discount_value = ?,\n"
                       "    discount_reason = ? WHERE id = ?",
                       kind, value, reason, *item_id)
                  .execute());
  } else {
    KELPO_TRY(tx.query("UPDATE orders SET discount_kind = ?, discount_value = ?,\n"
                       "    discount_reason = ? WHERE id = ?",
                       kind, value, reason, order_id)
                  .execute());
  }
  KELPO_TRY(orders::recompute_totals(tx, order_id, now_ms));
  KELPO_TRY_ASSIGN(auto changed, orders::load_known_order(tx, order_id));
  if (changed.balance_cents < 0) return std::unexpected(AdjustmentError(Kind::below_paid));
  KELPO_TRY(orders::record_order_event(tx, EventType::OrderUpdated, changed, actor.staff_id));

  const DiscountDetails details{
      .item_id = item_id ? std::optional<std::string>(*item_id) : std::nullopt,
      .discount = discount};
  KELPO_TRY(audit_row(tx, "order.discount", order_id, actor, core::json::to_json(details), now_ms));
  return changed;
}

AdjustmentResult<core::Order> void_order_item(db::WriteTransaction& tx, std::string_view order_id,
                                              std::string_view item_id, std::string_view reason,
                                              bool was_made, const Actor& actor,
                                              std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto order, load_open_order(tx, order_id));
  KELPO_TRY_ASSIGN(const auto item, live_item(order, item_id));
  // A paid line's money must go back first; voiding it would leave the payment on nothing.
  if (item.paid) return std::unexpected(AdjustmentError(Kind::item_already_paid, item.id));
  // The kitchen cannot have made what it never received.
  const bool stored_made = was_made && item.sent_at.has_value();
  KELPO_TRY(voids::void_item(tx, item_id, reason, stored_made, actor.staff_id, now_ms));
  KELPO_TRY(orders::recompute_totals(tx, order_id, now_ms));
  KELPO_TRY_ASSIGN(auto changed, orders::load_known_order(tx, order_id));
  if (changed.balance_cents < 0) return std::unexpected(AdjustmentError(Kind::below_paid));
  KELPO_TRY(orders::record_order_event(tx, EventType::OrderUpdated, changed, actor.staff_id));

  const auto named = std::ranges::find_if(
      changed.items, [&](const core::OrderItem& i) { return i.id == item_id; });
  const ItemVoidDetails details{
      .item_id = std::string(item_id),
      .name = named != changed.items.end() ? std::optional<std::string>(named->name) : std::nullopt,
      .reason = std::string(reason),
      .was_made = was_made};
  KELPO_TRY(
      audit_row(tx, "order.item_voided", order_id, actor, core::json::to_json(details), now_ms));
  return changed;
}

AdjustmentResult<core::Order> void_order(db::WriteTransaction& tx, std::string_view order_id,
                                         std::string_view reason, bool was_made, const Actor& actor,
                                         std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto order, load_open_order(tx, order_id));
  if (order.paid_cents > 0) return std::unexpected(AdjustmentError(Kind::order_has_payments));
  for (const auto& item : order.items) {
    if (item.voided_at) continue;
    KELPO_TRY(voids::void_item(tx, item.id, reason, was_made && item.sent_at.has_value(),
                               actor.staff_id, now_ms));
  }
  KELPO_TRY(
      tx.query("UPDATE orders SET status = 'voided', void_reason = ?, closed_at = ?,\n"
               "    updated_at = ?, shift_id = (SELECT id FROM shift WHERE closed_at IS NULL)\n"
               "  WHERE id = ?",
               reason, now_ms, now_ms, order_id)
          .execute());
  KELPO_TRY(orders::recompute_totals(tx, order_id, now_ms));
  KELPO_TRY_ASSIGN(auto voided, orders::load_known_order(tx, order_id));
  KELPO_TRY(events::append(tx, {.type = EventType::OrderVoided,
                                .entity_id = order_id,
                                .payload = core::json::to_json(OrderVoided{voided}),
                                .staff_id = actor.staff_id}));

  const OrderVoidDetails details{.number = order.number,
                                 .reason = std::string(reason),
                                 .was_made = was_made,
                                 .total_cents = order.total_cents};
  KELPO_TRY(audit_row(tx, "order.voided", order_id, actor, core::json::to_json(details), now_ms));
  return voided;
}

}  // namespace kelpo::store::adjustments
