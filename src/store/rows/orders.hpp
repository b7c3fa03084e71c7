#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_enums.hpp"
#include "store/db/connection.hpp"
#include "store/rows/kitchen_status.hpp"

namespace kelpo::store {

// One order with the names of its table and staff member.
struct OrderRow {
  std::string id;
  std::string number;
  std::string type;    // OrderType text
  std::string status;  // OrderStatus text
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  std::optional<std::int64_t> covers;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_address;
  std::optional<std::string> notes;
  std::optional<std::string> staff_id;
  std::optional<std::string> staff_name;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  std::int64_t paid_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> closed_at;
  std::optional<std::string> discount_kind;  // "percent" or "fixed"
  std::optional<std::int64_t> discount_value;
  std::optional<std::string> discount_reason;
  std::int64_t discount_cents = 0;
  std::int64_t refunded_cents = 0;
  std::optional<std::string> void_reason;
  std::optional<std::string> merged_into;
  std::string channel;  // "pos" or "kelpo_online"
  std::optional<std::int64_t> scheduled_for;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("number", r.number);
    visit("type", r.type);
    visit("status", r.status);
    visit("table_id", r.table_id);
    visit("table_name", r.table_name);
    visit("covers", r.covers);
    visit("customer_name", r.customer_name);
    visit("customer_phone", r.customer_phone);
    visit("customer_address", r.customer_address);
    visit("notes", r.notes);
    visit("staff_id", r.staff_id);
    visit("staff_name", r.staff_name);
    visit("subtotal_cents", r.subtotal_cents);
    visit("tax_cents", r.tax_cents);
    visit("total_cents", r.total_cents);
    visit("paid_cents", r.paid_cents);
    visit("tip_cents", r.tip_cents);
    visit("created_at", r.created_at);
    visit("updated_at", r.updated_at);
    visit("closed_at", r.closed_at);
    visit("discount_kind", r.discount_kind);
    visit("discount_value", r.discount_value);
    visit("discount_reason", r.discount_reason);
    visit("discount_cents", r.discount_cents);
    visit("refunded_cents", r.refunded_cents);
    visit("void_reason", r.void_reason);
    visit("merged_into", r.merged_into);
    visit("channel", r.channel);
    visit("scheduled_for", r.scheduled_for);
  }

  core::OrderType read_type() const { return core::read_stored<core::OrderType>(type); }
  core::OrderStatus read_status() const { return core::read_stored<core::OrderStatus>(status); }
};

// One line of an order; voided lines included.
struct OrderItemRow {
  std::string id;
  std::string product_id;
  std::string name_snapshot;
  std::int64_t quantity = 0;
  std::int64_t unit_price_cents = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::optional<std::string> tax_rate_id;
  std::int64_t tax_rate_bp = 0;
  std::optional<std::string> notes;
  std::optional<std::int64_t> sent_at;
  std::optional<std::string> kitchen_status;  // KitchenStatus text; absent while unsent
  std::optional<std::string> station_id;
  std::optional<std::int64_t> voided_at;
  // A payment by item names the line and was not refunded in full: a fully refunded line is
  // owed again (its one stored link stays, so it is paid again by amount).
  bool paid = false;
  std::optional<std::string> discount_kind;
  std::optional<std::int64_t> discount_value;
  std::optional<std::string> discount_reason;
  std::int64_t discount_cents = 0;
  std::optional<std::string> void_reason;
  std::optional<std::string> recipe_size_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("product_id", r.product_id);
    visit("name_snapshot", r.name_snapshot);
    visit("quantity", r.quantity);
    visit("unit_price_cents", r.unit_price_cents);
    visit("subtotal_cents", r.subtotal_cents);
    visit("tax_cents", r.tax_cents);
    visit("tax_rate_id", r.tax_rate_id);
    visit("tax_rate_bp", r.tax_rate_bp);
    visit("notes", r.notes);
    visit("sent_at", r.sent_at);
    visit("kitchen_status", r.kitchen_status);
    visit("station_id", r.station_id);
    visit("voided_at", r.voided_at);
    visit("paid", r.paid);
    visit("discount_kind", r.discount_kind);
    visit("discount_value", r.discount_value);
    visit("discount_reason", r.discount_reason);
    visit("discount_cents", r.discount_cents);
    visit("void_reason", r.void_reason);
    visit("recipe_size_id", r.recipe_size_id);
  }

  std::optional<core::KitchenStatus> read_kitchen_status() const {
    return kitchen_status_of(kitchen_status);
  }
};

namespace orders {

// One order: ?1 its id.
inline constexpr std::string_view kOrderById =
    "SELECT o.id, o.number, o.type, o.status, o.table_id, t.name AS table_name, o.covers,\n"
    "       o.customer_name, o.customer_phone, o.customer_address, o.notes, o.staff_id,\n"
    "       s.name AS staff_name, o.subtotal_cents, o.tax_cents, o.total_cents, o.paid_cents,\n"
    "       o.tip_cents, o.created_at, o.updated_at, o.closed_at, o.discount_kind,\n"
    "       o.discount_value, o.discount_reason, o.discount_cents, o.refunded_cents,\n"
    "       o.void_reason, o.merged_into, o.channel, o.scheduled_for\n"
    "  FROM orders o\n"
    "  LEFT JOIN dining_table t ON t.id = o.table_id\n"
    "  LEFT JOIN staff s ON s.id = o.staff_id\n"
    " WHERE o.id = ?";

// Every line of an order (?1 its id), voided ones included, by sort and then in the order
// the lines were added: lines often share a sort, and the order must not change between
// two loads.
inline constexpr std::string_view kOrderItems =
    "SELECT id, product_id, name_snapshot, quantity, unit_price_cents, subtotal_cents, tax_cents,\n"
    "       tax_rate_id, tax_rate_bp, notes, sent_at, kitchen_status, station_id, voided_at,\n"
    "       EXISTS (SELECT 1 FROM payment_item pi JOIN payment p ON p.id = pi.payment_id\n"
    "                WHERE pi.order_item_id = order_item.id\n"
    "                  AND (SELECT COALESCE(SUM(r.amount_cents), 0) FROM refund r\n"
    "                        WHERE r.payment_id = p.id) < MAX(p.amount_cents, 1)) AS paid,\n"
    "       discount_kind, discount_value, discount_reason, discount_cents, void_reason,\n"
    "       recipe_size_id\n"
    "  FROM order_item WHERE order_id = ? ORDER BY sort, rowid";

}  // namespace orders
}  // namespace kelpo::store
