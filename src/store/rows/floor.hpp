#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/floor/records.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "store/db/connection.hpp"
#include "store/rows/kitchen_status.hpp"

namespace kelpo::store {

// A live table of the floor with its open order, if any; the order's kitchen progress comes as
// text.
struct TableRow {
  core::Table table;
  std::optional<std::string> kitchen_status;  // KitchenStatus text; absent when nothing is sent

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.table.id);
    visit("area_id", r.table.area_id);
    visit("name", r.table.name);
    visit("seats", r.table.seats);
    visit("sort", r.table.sort);
    visit("open_order_id", r.table.open_order_id);
    visit("open_order_number", r.table.open_order_number);
    visit("open_order_total_cents", r.table.open_order_total_cents);
    visit("bill_printed", r.table.bill_printed);
    visit("kitchen_status", r.kitchen_status);
    visit("joined_to", r.table.joined_to);
  }

  core::Table record() && {
    table.kitchen_status = kitchen_status_of(kitchen_status);
    return std::move(table);
  }
};

namespace floor {

// The live tables with their open orders, by sort and name.
inline constexpr std::string_view kTableList =
    "SELECT t.id, t.area_id, t.name, t.seats, t.sort,\n"
    "       o.id AS open_order_id, o.number AS open_order_number,\n"
    "       o.total_cents AS open_order_total_cents,\n"
    "       o.bill_printed_at IS NOT NULL AS bill_printed,\n"
    "       ks.kitchen_status, t.joined_to\n"
    "  FROM dining_table t\n"
    "  LEFT JOIN orders o ON o.table_id = t.id AND o.status = 'open'\n"
    "  LEFT JOIN order_kitchen_status ks ON ks.order_id = o.id\n"
    " WHERE t.archived_at IS NULL\n"
    " ORDER BY t.sort, t.name";

}  // namespace floor
}  // namespace kelpo::store
