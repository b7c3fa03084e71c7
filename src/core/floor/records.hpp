#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// Request bodies of the floor plan: areas, their tables, and joining tables.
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
  return json::record<JoinInput>("JoinInput", json::field("tableId", &JoinInput::table_id));
}

}  // namespace kelpo::core
