#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Request bodies of the floor plan: areas and their tables.
namespace kelpo::core {

// POST /areas, PATCH /areas/{id}. No sort: after the last area (create) or unchanged.
struct AreaInput {
  std::string name;
  std::optional<std::int64_t> sort;
};

// POST /tables, PATCH /tables/{id}.
struct TableInput {
  std::string area_id;
  std::string name;
  std::int64_t seats = 2;
  std::optional<std::int64_t> sort;
};

}  // namespace kelpo::core
