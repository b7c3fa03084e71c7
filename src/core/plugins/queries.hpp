#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// The paging of a plugin's dead letters, read from the query string with `json::read_query` and
// published as the route's query parameters, each member's text its parameter's description.
// Defaults and bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /plugins/{id}/dead-letters. `before`: Unix ms, strictly before. No limit: 20; kept within
// 1 to 100. `beforeId`, the id of the last letter shown, continues a page inside the millisecond
// of that letter instead of skipping the rest of it; the letter itself need not be kept still, so
// dismissing the last letter shown loses nothing of the next page.
struct DeadLetterQuery {
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;

  bool operator==(const DeadLetterQuery&) const = default;
};

constexpr auto describe(json::For<DeadLetterQuery>) {
  using json::field;
  return json::record<DeadLetterQuery>(
      "DeadLetterQuery",
      field("before", &DeadLetterQuery::before)
          .doc("`keptAt` of the last letter already shown (for the next page)."),
      field("limit", &DeadLetterQuery::limit)
          .doc("1-100, default 20; a smaller value is taken as 1, a larger one as 100."),
      field("beforeId", &DeadLetterQuery::before_id)
          .doc("`id` of the last letter already shown; with `before`, the next page goes on "
               "inside that letter's millisecond."));
}

}  // namespace kelpo::core
