#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/discount.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/order_records.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"
#include "store/rows/kitchen_status.hpp"

namespace kelpo::store {

// The three nullable columns an order's or a line's own discount is kept in.
struct DiscountColumns {
  std::optional<std::string> discount_kind;  // "percent" or "fixed"
  std::optional<std::int64_t> discount_value;
  std::optional<std::string> discount_reason;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("discount_kind", r.discount_kind);
    visit("discount_value", r.discount_value);
    visit("discount_reason", r.discount_reason);
  }

  // None when the kind or the value is NULL or the kind is not a known text.
  std::optional<core::Discount> discount() const {
    return core::discount::from_columns(discount_kind, discount_value, discount_reason);
  }
};

// One order with the names of its table and staff member, without its lines, taxes and
// payments; its type, status and discount come as the texts they are stored as.
struct OrderRow {
  core::Order order;
  std::string type;    // OrderType text
  std::string status;  // OrderStatus text
  DiscountColumns discount;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.order.id);
    visit("number", r.order.number);
    visit("type", r.type);
    visit("status", r.status);
    visit("table_id", r.order.table_id);
    visit("table_name", r.order.table_name);
    visit("covers", r.order.covers);
    visit("customer_name", r.order.customer.name);
    visit("customer_phone", r.order.customer.phone);
    visit("customer_address", r.order.customer.address);
    visit("notes", r.order.notes);
    visit("staff_id", r.order.staff_id);
    visit("staff_name", r.order.staff_name);
    visit("subtotal_cents", r.order.subtotal_cents);
    visit("tax_cents", r.order.tax_cents);
    visit("total_cents", r.order.total_cents);
    visit("paid_cents", r.order.paid_cents);
    visit("tip_cents", r.order.tip_cents);
    visit("created_at", r.order.created_at);
    visit("updated_at", r.order.updated_at);
    visit("closed_at", r.order.closed_at);
    DiscountColumns::visit_fields(r.discount, visit);
    visit("discount_cents", r.order.discount_cents);
    visit("refunded_cents", r.order.refunded_cents);
    visit("void_reason", r.order.void_reason);
    visit("merged_into", r.order.merged_into);
    visit("channel", r.order.channel);  // "pos" or "kelpo_online"
    visit("scheduled_for", r.order.scheduled_for);
  }

  core::Order record() && {
    order.type = core::read_stored<core::OrderType>(type);
    order.status = core::read_stored<core::OrderStatus>(status);
    order.discount = discount.discount();
    return std::move(order);
  }
};

// One line of an order, voided lines included, without its modifiers, ingredients and recipe
// choices; its kitchen progress and discount come as the texts they are stored as.
struct OrderItemRow {
  core::OrderItem item;
  std::optional<std::string> kitchen_status;  // KitchenStatus text; absent while unsent
  DiscountColumns discount;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.item.id);
    visit("product_id", r.item.product_id);
    visit("name_snapshot", r.item.name);
    visit("quantity", r.item.quantity);
    visit("unit_price_cents", r.item.unit_price_cents);
    visit("subtotal_cents", r.item.subtotal_cents);
    visit("tax_cents", r.item.tax_cents);
    visit("tax_rate_id", r.item.tax_rate_id);
    visit("tax_rate_bp", r.item.tax_rate_bp);
    visit("notes", r.item.notes);
    visit("sent_at", r.item.sent_at);
    visit("kitchen_status", r.kitchen_status);
    visit("station_id", r.item.station_id);
    visit("voided_at", r.item.voided_at);
    // A payment by item names the line and was not refunded in full: a fully refunded line is
    // owed again (its one stored link stays, so it is paid again by amount).
    visit("paid", r.item.paid);
    DiscountColumns::visit_fields(r.discount, visit);
    visit("discount_cents", r.item.discount_cents);
    visit("void_reason", r.item.void_reason);
    visit("recipe_size_id", r.item.size_id);
  }

  core::OrderItem record() && {
    item.kitchen_status = kitchen_status_of(kitchen_status);
    item.discount = discount.discount();
    return std::move(item);
  }
};

// One ingredient change of an order line as it was sold; the change comes as text.
struct LineIngredientRow {
  core::QuotedIngredient ingredient;
  std::string change;  // "extra"; any other text reads as a removal

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("ingredient_id", r.ingredient.ingredient_id);
    visit("name_snapshot", r.ingredient.name);
    visit("change", r.change);
    visit("price_cents", r.ingredient.price_cents);
  }

  core::QuotedIngredient record() && {
    ingredient.change = change == "extra" ? core::Change::Extra : core::Change::Remove;
    return std::move(ingredient);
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
