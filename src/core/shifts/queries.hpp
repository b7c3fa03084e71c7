#pragma once

#include <cstdint>
#include <optional>

#include "core/json/record.hpp"

// The paging of the shifts' listing, read from the query string with `json::read_query` and
// published as the route's query parameters, each member's text its parameter's description.
// Defaults and bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /shifts. No limit: 30; kept within 1 to 100.
struct ShiftListQuery {
  std::optional<std::int64_t> limit;

  bool operator==(const ShiftListQuery&) const = default;
};

constexpr auto describe(json::For<ShiftListQuery>) {
  return json::record<ShiftListQuery>(
      "ShiftListQuery", json::field("limit", &ShiftListQuery::limit).doc("1-100, default 30."));
}

}  // namespace kelpo::core
