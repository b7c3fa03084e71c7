#include "store/online/online_order_intake.hpp"

#include <algorithm>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/online/online_orders_json.hpp"
#include "store/try.hpp"

namespace kelpo::store::online_orders {

namespace {

using core::json::Json;

// The staff alert reads the number as text and every item's name and quantity (a line the
// storefront sent without a name shows an empty one).
struct ReceivedItem {
  std::string name;
  std::int64_t quantity = 0;
};
constexpr auto describe(core::json::For<ReceivedItem>) {
  using core::json::field;
  return core::json::record<ReceivedItem>("ReceivedItem", field("name", &ReceivedItem::name),
                                          field("quantity", &ReceivedItem::quantity));
}

struct OrderReceived {
  std::string customer_name;
  std::string id;
  std::vector<ReceivedItem> items;
  std::string number;
  std::optional<std::int64_t> pickup_at;
  std::int64_t total_cents = 0;
};
constexpr auto describe(core::json::For<OrderReceived>) {
  using core::json::field;
  using R = OrderReceived;
  return core::json::record<R>("OrderReceived", field("customerName", &R::customer_name),
                               field("id", &R::id), field("items", &R::items),
                               field("number", &R::number), field("pickupAt", &R::pickup_at),
                               field("totalCents", &R::total_cents));
}

Json received_payload(const core::online::IncomingOrder& order) {
  OrderReceived received{.customer_name = order.customer.name,
                         .id = order.id,
                         .number = std::to_string(order.number),
                         .pickup_at = order.pickup_at,
                         .total_cents = order.total_cents};
  for (const auto& line : order.lines) {
    received.items.push_back({line.name.value_or(std::string()), line.line.quantity});
  }
  return core::json::to_json(received);
}

// A pre-order's change of status.
struct OrderStatusChanged {
  std::string id;
  std::string status;
};
constexpr auto describe(core::json::For<OrderStatusChanged>) {
  using core::json::field;
  return core::json::record<OrderStatusChanged>("OrderStatusChanged",
                                                field("id", &OrderStatusChanged::id),
                                                field("status", &OrderStatusChanged::status));
}

struct DueRow {
  std::string id;
  std::string order_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("order_id", r.order_id);
  }
};

}  // namespace

StoreResult<bool> insert_incoming(db::WriteTransaction& tx,
                                  const core::online::IncomingOrder& order, std::int64_t now_ms) {
  const std::int64_t prep = std::clamp<std::int64_t>(order.prep_minutes, 0, kLongestPrepMinutes);
  KELPO_TRY_ASSIGN(
      const std::uint64_t added,
      tx.query("INSERT INTO plugin_kelpo_online_order (id, number, customer_name, customer_phone,"
               " customer_email, pickup_at, notes, lines, total_cents, placed_at, received_at,"
               " updated_at, prep_minutes)\n"
               "  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
               "  ON CONFLICT (id) DO NOTHING",
               order.id, order.number, order.customer.name, order.customer.phone,
               order.customer.email, order.pickup_at, order.notes, write_lines_json(order.lines),
               order.total_cents, order.placed_at.value_or(now_ms), now_ms, now_ms, prep)
          .execute());
  if (added != 1) return false;
  KELPO_TRY(events::append(tx, {.type = EventType::OnlineOrderReceived,
                                .entity_id = order.id,
                                .payload = received_payload(order)}));
  return true;
}

StoreResult<bool> cancel_if_pending(db::WriteTransaction& tx, std::string_view id,
                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const std::uint64_t changed,
                   tx.query("UPDATE plugin_kelpo_online_order SET status = 'cancelled',"
                            " updated_at = ?\n"
                            "  WHERE id = ? AND status = 'pending'",
                            now_ms, id)
                       .execute());
  if (changed != 1) return false;
  KELPO_TRY(events::append(
      tx, {.type = EventType::OnlineOrderUpdated,
           .entity_id = id,
           .payload = core::json::to_json(OrderStatusChanged{std::string(id), "cancelled"})}));
  return true;
}

StoreResult<std::optional<std::string>> pre_order_of_order(db::Connection& connection,
                                                           std::string_view order_id) {
  return connection.query("SELECT id FROM plugin_kelpo_online_order WHERE order_id = ?", order_id)
      .fetch_optional_scalar<std::string>();
}

StoreResult<std::optional<std::string>> kitchen_status_of_order(db::Connection& connection,
                                                                std::string_view order_id) {
  return connection
      .query("SELECT kitchen_status FROM order_kitchen_status WHERE order_id = ?", order_id)
      .fetch_optional_scalar<std::string>();
}

StoreResult<std::vector<DueForKitchen>> due_for_kitchen(db::Connection& connection,
                                                        std::int64_t cutoff_ms) {
  KELPO_TRY_ASSIGN(auto rows, connection
                                  .query("SELECT id, order_id FROM plugin_kelpo_online_order\n"
                                         "  WHERE status = 'accepted' AND order_id IS NOT NULL\n"
                                         "    AND kitchen_sent_at IS NULL AND kitchen_at <= ?\n"
                                         "  ORDER BY kitchen_at, id",
                                         cutoff_ms)
                                  .fetch_all<DueRow>());
  std::vector<DueForKitchen> due;
  due.reserve(rows.size());
  for (auto& row : rows) due.push_back({std::move(row.id), std::move(row.order_id)});
  return due;
}

}  // namespace kelpo::store::online_orders
