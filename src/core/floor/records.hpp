#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"

// The floor plan as the API shows it (areas, tables with their open order, the whole floor) and
// its request bodies: areas, their tables, and joining tables.
namespace kelpo::core {

// POST /areas, PATCH /areas/{id}. No sort: after the last area (create) or unchanged.
struct AreaInput {
  std::string name;
  std::optional<std::int64_t> sort;

  bool operator==(const AreaInput&) const = default;
};

constexpr auto describe(json::For<AreaInput>) {
  using json::field;
  return json::record<AreaInput>("AreaInput", field("name", &AreaInput::name),
                                 field("sort", &AreaInput::sort));
}

// POST /tables, PATCH /tables/{id}. The change route writes `seats` every time.
struct TableInput {
  std::string area_id;
  std::string name;
  std::int64_t seats = 2;
  std::optional<std::int64_t> sort;

  bool operator==(const TableInput&) const = default;
};

constexpr auto describe(json::For<TableInput>) {
  using json::field;
  return json::record<TableInput>(
      "TableInput", field("areaId", &TableInput::area_id), field("name", &TableInput::name),
      field("seats", &TableInput::seats).defaulted(), field("sort", &TableInput::sort));
}

// POST /tables/{id}/join: the table that joins the party of the table in the path.
struct JoinInput {
  std::string table_id;

  bool operator==(const JoinInput&) const = default;
};

constexpr auto describe(json::For<JoinInput>) {
  return json::record<JoinInput>("JoinInput", json::field("tableId", &JoinInput::table_id))
      .doc("Joins a table to the one in the path (which hosts the party).");
}

// One area of the floor.
struct Area {
  std::string id;
  std::string name;
  std::int64_t sort = 0;

  bool operator==(const Area&) const = default;
};

constexpr auto describe(json::For<Area>) {
  using json::field;
  return json::record<Area>("Area", field("id", &Area::id), field("name", &Area::name),
                            field("sort", &Area::sort));
}

// One live table with the open order that uses it, if any.
struct Table {
  std::string id;
  std::string area_id;
  std::string name;
  std::int64_t seats = 2;
  std::int64_t sort = 0;
  std::optional<std::string> open_order_id;
  std::optional<std::string> open_order_number;
  std::optional<std::int64_t> open_order_total_cents;
  bool bill_printed = false;
  std::optional<KitchenStatus> kitchen_status;
  std::optional<std::string> joined_to;  // the host this table is pushed against

  bool operator==(const Table&) const = default;
};

constexpr auto describe(json::For<Table>) {
  using json::field;
  return json::record<Table>(
      "Table", field("id", &Table::id), field("areaId", &Table::area_id),
      field("name", &Table::name), field("seats", &Table::seats), field("sort", &Table::sort),
      field("openOrderId", &Table::open_order_id).doc("The open order using this table, if any."),
      field("openOrderNumber", &Table::open_order_number),
      field("openOrderTotalCents", &Table::open_order_total_cents),
      field("billPrinted", &Table::bill_printed)
          .doc("The bill for the open order was printed (waiting to pay)."),
      field("kitchenStatus", &Table::kitchen_status)
          .doc("The open order's kitchen progress (`ready`: everything sent is ready)."),
      field("joinedTo", &Table::joined_to)
          .doc("Pushed against this table to seat one party: it shares that table's\n"
               "order and takes none of its own until the tables are split."));
}

// The whole floor: every live area and, in one flat list, every live table.
struct Floor {
  std::vector<Area> areas;
  std::vector<Table> tables;

  bool operator==(const Floor&) const = default;
};

constexpr auto describe(json::For<Floor>) {
  using json::field;
  return json::record<Floor>("Floor", field("areas", &Floor::areas),
                             field("tables", &Floor::tables));
}

}  // namespace kelpo::core
