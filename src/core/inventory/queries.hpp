#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// The filter and paging of the stock movements' listing, read from the query string with
// `json::read_query` and published as the route's query parameters, each member's text its
// parameter's description. Defaults and bounds of `limit` are the route's own, applied after
// reading.
namespace kelpo::core {

// GET /inventory/movements. No limit: 50; kept within 1 to 200. `beforeId`, the id of the last
// movement shown, goes on inside that movement's millisecond: the lines of one batch share it,
// and a bound on the time alone skips those that did not fit on the page before.
struct MovementQuery {
  std::optional<std::string> ingredient_id;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;

  bool operator==(const MovementQuery&) const = default;
};

constexpr auto describe(json::For<MovementQuery>) {
  using json::field;
  return json::record<MovementQuery>(
      "MovementQuery", field("ingredientId", &MovementQuery::ingredient_id),
      field("before", &MovementQuery::before)
          .doc("`createdAt` of the last movement already shown."),
      field("limit", &MovementQuery::limit).doc("1-200, default 50."),
      field("beforeId", &MovementQuery::before_id)
          .doc("`id` of the last movement already shown; with `before`, the next page goes on "
               "inside that movement's millisecond instead of skipping the rest of it."));
}

}  // namespace kelpo::core
