#include "store/online/online_orders.hpp"

#include <string>
#include <utility>

#include "core/json/record.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/online/online_orders_json.hpp"
#include "store/try.hpp"

namespace kelpo::store::online_orders {

namespace {

using core::OnlineOrder;
using core::OnlineOrderStatus;
using core::json::Json;

// The payload of `online_order.updated` when staff answer a pre-order.
struct RejectedEvent {
  std::string id;
  std::string reason;
  OnlineOrderStatus status = OnlineOrderStatus::rejected;
};

constexpr auto describe(core::json::For<RejectedEvent>) {
  using core::json::field;
  return core::json::record<RejectedEvent>("RejectedEvent", field("id", &RejectedEvent::id),
                                           field("reason", &RejectedEvent::reason),
                                           field("status", &RejectedEvent::status));
}

struct AcceptedEvent {
  std::string id;
  std::string order_id;
  std::optional<std::int64_t> ready_at;
  OnlineOrderStatus status = OnlineOrderStatus::accepted;
};

constexpr auto describe(core::json::For<AcceptedEvent>) {
  using core::json::field;
  return core::json::record<AcceptedEvent>(
      "AcceptedEvent", field("id", &AcceptedEvent::id), field("orderId", &AcceptedEvent::order_id),
      field("readyAt", &AcceptedEvent::ready_at), field("status", &AcceptedEvent::status));
}

constexpr std::string_view kColumns =
    "SELECT id, number, status, customer_name, customer_phone, customer_email,\n"
    "    pickup_at, notes, lines, total_cents, order_id, ready_at, reject_reason, placed_at, "
    "received_at\n";

// The table's check admits only the four texts; anything else would read as still pending.
OnlineOrderStatus status_from(std::string_view text) {
  return core::json::from_text<OnlineOrderStatus>(text).value_or(OnlineOrderStatus::pending);
}

// One stored online order; its status and lines come as text.
struct OnlineOrderRow {
  OnlineOrder order;
  std::string status;
  std::string lines;  // JSON text of the order's lines

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.order.id);
    visit("number", r.order.number);
    visit("status", r.status);
    visit("customer_name", r.order.customer.name);
    visit("customer_phone", r.order.customer.phone);
    visit("customer_email", r.order.customer_email);
    visit("pickup_at", r.order.pickup_at);
    visit("notes", r.order.notes);
    visit("lines", r.lines);
    visit("total_cents", r.order.total_cents);
    visit("order_id", r.order.order_id);
    visit("ready_at", r.order.ready_at);
    visit("reject_reason", r.order.reject_reason);
    visit("placed_at", r.order.placed_at);
    visit("received_at", r.order.received_at);
  }

  // Lines that do not read fail the read.
  StoreResult<OnlineOrder> record() && {
    KELPO_TRY_ASSIGN(order.lines, read_lines_column(lines));
    order.status = status_from(status);
    return std::move(order);
  }
};

}  // namespace

StoreResult<std::optional<OnlineOrder>> get(db::Connection& connection, std::string_view id) {
  const std::string sql = std::string(kColumns) + "FROM plugin_kelpo_online_order WHERE id = ?";
  KELPO_TRY_ASSIGN(auto row, connection.query(sql, id).fetch_optional<OnlineOrderRow>());
  if (!row) return std::optional<OnlineOrder>();
  KELPO_TRY_ASSIGN(auto order, std::move(*row).record());
  return std::optional<OnlineOrder>(std::move(order));
}

OnlineOrderResult<OnlineOrder> get_pending(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto order, get(connection, id));
  if (!order) return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  if (order->status != OnlineOrderStatus::pending) {
    return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::answered, order->status));
  }
  return std::move(*order);
}

StoreResult<std::vector<OnlineOrder>> list(db::Connection& connection, std::int64_t cutoff_ms) {
  const std::string sql = std::string(kColumns) +
                          "FROM plugin_kelpo_online_order\n"
                          "         WHERE status = 'pending' OR received_at >= ?\n"
                          "         ORDER BY status <> 'pending', "
                          "CASE WHEN status = 'pending' THEN received_at ELSE -received_at END";
  KELPO_TRY_ASSIGN(auto rows, connection.query(sql, cutoff_ms).fetch_all<OnlineOrderRow>());
  std::vector<OnlineOrder> orders;
  orders.reserve(rows.size());
  for (auto& row : rows) {
    KELPO_TRY_ASSIGN(auto order, std::move(row).record());
    orders.push_back(std::move(order));
  }
  return orders;
}

OnlineOrderResult<OnlineOrder> reject(db::WriteTransaction& tx, std::string_view id,
                                      std::string_view reason,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms) {
  KELPO_TRY(get_pending(tx, id));
  KELPO_TRY_ASSIGN(const std::uint64_t changed,
                   tx.query("UPDATE plugin_kelpo_online_order\n"
                            "         SET status = 'rejected', reject_reason = ?, updated_at = ?\n"
                            "         WHERE id = ? AND status = 'pending'",
                            reason, now_ms, id)
                       .execute());
  if (changed != 1) {
    // Someone answered between the read and the change: say what became of it.
    KELPO_TRY(get_pending(tx, id));
    return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  }
  KELPO_TRY(events::append(
      tx, {.type = EventType::OnlineOrderUpdated,
           .entity_id = id,
           .payload = RejectedEvent{.id = std::string(id), .reason = std::string(reason)},
           .staff_id = staff_id}));
  KELPO_TRY_ASSIGN(auto order, get(tx, id));
  if (!order) return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  return std::move(*order);
}

OnlineOrderResult<Accepted> mark_accepted(db::WriteTransaction& tx, std::string_view id,
                                          std::string_view order_id,
                                          std::optional<std::int64_t> ready_at,
                                          std::optional<std::string_view> staff_id,
                                          std::int64_t now_ms) {
  KELPO_TRY(get_pending(tx, id));
  KELPO_TRY_ASSIGN(const std::int64_t prep_minutes,
                   tx.query("SELECT prep_minutes FROM plugin_kelpo_online_order WHERE id = ?", id)
                       .fetch_scalar<std::int64_t>());
  const std::int64_t kitchen_at = ready_at ? *ready_at - prep_minutes * 60'000 : now_ms;
  KELPO_TRY_ASSIGN(
      const std::uint64_t changed,
      tx.query("UPDATE plugin_kelpo_online_order\n"
               "         SET status = 'accepted', order_id = ?, ready_at = ?, kitchen_at = ?,"
               " updated_at = ?\n"
               "         WHERE id = ? AND status = 'pending'",
               order_id, ready_at, kitchen_at, now_ms, id)
          .execute());
  if (changed != 1) {
    KELPO_TRY(get_pending(tx, id));
    return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  }
  KELPO_TRY(events::append(tx, {.type = EventType::OnlineOrderUpdated,
                                .entity_id = id,
                                .payload = AcceptedEvent{.id = std::string(id),
                                                         .order_id = std::string(order_id),
                                                         .ready_at = ready_at},
                                .staff_id = staff_id}));
  KELPO_TRY_ASSIGN(auto order, get(tx, id));
  if (!order) return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  return Accepted{.order = std::move(*order),
                  .kitchen_at = kitchen_at,
                  .due_now = kitchen_at <= now_ms + kKitchenDueWithinMs};
}

StoreResult<bool> mark_kitchen_sent(db::WriteTransaction& tx, std::string_view id,
                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const std::uint64_t changed,
                   tx.query("UPDATE plugin_kelpo_online_order SET kitchen_sent_at = ?"
                            " WHERE id = ? AND status = 'accepted' AND kitchen_sent_at IS NULL",
                            now_ms, id)
                       .execute());
  return changed == 1;
}

}  // namespace kelpo::store::online_orders
