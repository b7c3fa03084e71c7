#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_enums.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One sent order line as the station screens show it, with its order, table and station.
struct KitchenItemRow {
  std::string id;
  std::string order_id;
  std::string name_snapshot;
  std::int64_t quantity = 0;
  std::optional<std::string> notes;
  std::optional<std::string> kitchen_status;  // KitchenStatus text
  std::optional<std::int64_t> kitchen_status_at;
  std::optional<std::string> station_id;
  std::int64_t sent_at = 0;
  std::optional<std::int64_t> voided_at;
  std::string number;
  std::string order_type;  // OrderType text
  std::optional<std::string> table_name;
  std::optional<std::string> customer_name;
  std::optional<std::int64_t> covers;
  std::optional<std::string> order_notes;
  std::optional<std::string> station_name;
  std::int64_t first_sent_at = 0;  // when the order's first ticket went out

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("order_id", r.order_id);
    visit("name_snapshot", r.name_snapshot);
    visit("quantity", r.quantity);
    visit("notes", r.notes);
    visit("kitchen_status", r.kitchen_status);
    visit("kitchen_status_at", r.kitchen_status_at);
    visit("station_id", r.station_id);
    visit("sent_at", r.sent_at);
    visit("voided_at", r.voided_at);
    visit("number", r.number);
    visit("order_type", r.order_type);
    visit("table_name", r.table_name);
    visit("customer_name", r.customer_name);
    visit("covers", r.covers);
    visit("order_notes", r.order_notes);
    visit("station_name", r.station_name);
    visit("first_sent_at", r.first_sent_at);
  }

  std::optional<core::KitchenStatus> read_kitchen_status() const {
    if (!kitchen_status) return std::nullopt;
    return core::read_stored<core::KitchenStatus>(*kitchen_status);
  }
  core::OrderType read_order_type() const { return core::read_stored<core::OrderType>(order_type); }
};

namespace kitchen {

// The lines sent at or after ?1, of the station ?2 or, with ?2 NULL, of every station.
inline constexpr std::string_view kKitchenItems =
    "SELECT i.id, i.order_id, i.name_snapshot, i.quantity, i.notes, i.kitchen_status,\n"
    "       i.kitchen_status_at, i.station_id, i.sent_at, i.voided_at,\n"
    "       o.number, o.type AS order_type, t.name AS table_name, o.customer_name, o.covers,\n"
    "       o.notes AS order_notes, s.name AS station_name,\n"
    "       (SELECT MIN(f.sent_at) FROM order_item f WHERE f.order_id = i.order_id)\n"
    "         AS first_sent_at\n"
    "  FROM order_item i\n"
    "  JOIN orders o ON o.id = i.order_id\n"
    "  LEFT JOIN dining_table t ON t.id = o.table_id\n"
    "  LEFT JOIN station s ON s.id = i.station_id\n"
    " WHERE i.sent_at IS NOT NULL AND i.sent_at >= ?1\n"
    "   AND (?2 IS NULL OR i.station_id = ?2)\n"
    " ORDER BY i.sent_at, i.order_id, i.sort, i.rowid";

}  // namespace kitchen
}  // namespace kelpo::store
