#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// The filter of the kitchen board, read from the query string with `json::read_query` and published
// as the route's query parameters, each member's text its parameter's description. Defaults and
// bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /kitchen. No station: the board of every work area.
struct KitchenQuery {
  std::optional<std::string> station_id;

  bool operator==(const KitchenQuery&) const = default;
};

constexpr auto describe(json::For<KitchenQuery>) {
  return json::record<KitchenQuery>("KitchenQuery",
                                    json::field("stationId", &KitchenQuery::station_id)
                                        .doc("One work area; omit for all of them."));
}

}  // namespace kelpo::core
