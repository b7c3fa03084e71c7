#include "store/floor_orders.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "store/audit.hpp"
#include "store/events.hpp"
#include "store/order_totals.hpp"
#include "store/rows/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::floor::orders {
namespace {

using core::json::Json;

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json();
}

// What an order event of a join carries: the order's identity, its table, and the amounts and
// fields the join changed. The complete order record belongs to the orders module; this is
// the part of it the floor's own statements decide.
Json order_payload(const OrderRow& order) {
  Json out = Json::object();
  out["id"] = order.id;
  out["number"] = order.number;
  out["status"] = order.status;
  out["type"] = order.type;
  out["tableId"] = optional_text(order.table_id);
  out["tableName"] = optional_text(order.table_name);
  out["covers"] = order.covers ? Json(*order.covers) : Json();
  out["notes"] = optional_text(order.notes);
  out["subtotalCents"] = order.subtotal_cents;
  out["discountCents"] = order.discount_cents;
  out["taxCents"] = order.tax_cents;
  out["totalCents"] = order.total_cents;
  out["paidCents"] = order.paid_cents;
  out["mergedInto"] = optional_text(order.merged_into);
  out["updatedAt"] = order.updated_at;
  return out;
}

StoreResult<OrderRow> load(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(store::orders::kOrderById, id).fetch_one<OrderRow>());
  return row;
}

StoreResult<void> order_event(db::WriteTransaction& tx, EventType type, std::string_view id,
                              std::optional<std::string_view> staff_id) {
  KELPO_TRY_ASSIGN(const OrderRow order, load(tx, id));
  KELPO_TRY(events::append(
      tx, {.type = type, .entity_id = id, .payload = order_payload(order), .staff_id = staff_id}));
  return {};
}

StoreResult<bool> has_payments(db::Connection& connection, const OrderRow& order) {
  if (order.paid_cents != 0) return true;
  KELPO_TRY_ASSIGN(const bool any,
                   connection
                       .query("SELECT EXISTS (SELECT 1 FROM payment WHERE order_id = ?1)\n"
                              "    OR EXISTS (SELECT 1 FROM payment_item p JOIN order_item i\n"
                              "                 ON i.id = p.order_item_id WHERE i.order_id = ?1)",
                              order.id)
                       .fetch_scalar<bool>());
  return any;
}

std::optional<std::string> joined_notes(const std::optional<std::string>& target,
                                        const std::optional<std::string>& source) {
  if (target && source) return *target + " \u00b7 " + *source;
  return target ? target : source;
}

std::optional<std::int64_t> summed_covers(std::optional<std::int64_t> target,
                                          std::optional<std::int64_t> source) {
  if (target && source) return *target + *source;
  return target ? target : source;
}

}  // namespace

FloorResult<void> move_to_table(db::WriteTransaction& tx, std::string_view order_id,
                                std::string_view table_id, std::optional<std::string_view> staff_id,
                                std::int64_t now_ms) {
  KELPO_TRY(tx.query("UPDATE orders SET table_id = ?, updated_at = ? WHERE id = ? AND "
                     "status = 'open'",
                     table_id, now_ms, order_id)
                .execute());
  KELPO_TRY(order_event(tx, EventType::OrderUpdated, order_id, staff_id));
  return {};
}

FloorResult<void> merge(db::WriteTransaction& tx, std::string_view target_id,
                        std::string_view source_id, std::optional<std::string_view> staff_id,
                        std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const OrderRow target, load(tx, target_id));
  KELPO_TRY_ASSIGN(const OrderRow source, load(tx, source_id));
  if (target.read_status() != core::OrderStatus::Open ||
      source.read_status() != core::OrderStatus::Open) {
    return std::unexpected(FloorError(FloorError::Kind::order_not_open));
  }
  KELPO_TRY_ASSIGN(const bool paid, has_payments(tx, source));
  if (paid) return std::unexpected(FloorError(FloorError::Kind::order_has_payments));
  if (source.discount_kind && source.discount_value) {
    return std::unexpected(FloorError(FloorError::Kind::order_has_discount));
  }

  KELPO_TRY_ASSIGN(auto moved,
                   tx.query("SELECT id FROM order_item WHERE order_id = ? AND "
                            "voided_at IS NULL ORDER BY sort, rowid",
                            source_id)
                       .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); }));
  KELPO_TRY_ASSIGN(
      const std::int64_t offset,
      tx.query("SELECT COALESCE(MAX(sort), -1) + 1 FROM order_item WHERE order_id = ?", target_id)
          .fetch_scalar<std::int64_t>());
  KELPO_TRY(tx.query("UPDATE order_item SET order_id = ?, sort = sort + ? WHERE order_id = ? AND "
                     "voided_at IS NULL",
                     target_id, offset, source_id)
                .execute());
  KELPO_TRY(tx.query("UPDATE orders SET covers = ?, notes = ?, bill_printed_at = NULL, "
                     "updated_at = ? WHERE id = ?",
                     summed_covers(target.covers, source.covers),
                     joined_notes(target.notes, source.notes), now_ms, target_id)
                .execute());
  KELPO_TRY(tx.query("UPDATE orders SET status = 'merged', merged_into = ?, closed_at = ?, "
                     "updated_at = ? WHERE id = ?",
                     target_id, now_ms, now_ms, source_id)
                .execute());
  KELPO_TRY(store::orders::recompute_totals(tx, target_id, now_ms));
  KELPO_TRY(store::orders::recompute_totals(tx, source_id, now_ms));

  Json item_ids = Json::array();
  for (const auto& id : moved) item_ids.as_array().push_back(Json(id));
  Json details = Json::object();
  details["fromOrderId"] = source.id;
  details["fromNumber"] = source.number;
  details["fromTable"] = optional_text(source.table_name);
  details["intoNumber"] = target.number;
  details["intoTable"] = optional_text(target.table_name);
  details["itemIds"] = std::move(item_ids);
  KELPO_TRY(audit::record(tx,
                          {.action = "order.merged",
                           .staff_id = staff_id,
                           .entity = "order",
                           .entity_id = target_id,
                           .details = std::move(details)},
                          now_ms));
  KELPO_TRY(order_event(tx, EventType::OrderUpdated, target_id, staff_id));
  KELPO_TRY(order_event(tx, EventType::OrderMerged, source_id, staff_id));
  return {};
}

}  // namespace kelpo::store::floor::orders
