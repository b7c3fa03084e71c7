#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// The paging of the audit log's listing, read from the query string with `json::read_query` and
// published as the route's query parameters, each member's text its parameter's description.
// Defaults and bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /audit. `before`: Unix ms, strictly before. No limit: 50; kept within 1 to 200.
// `beforeId`, the id of the last entry shown, continues a page inside the millisecond of that
// entry instead of skipping the rest of it.
struct AuditQuery {
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;

  bool operator==(const AuditQuery&) const = default;
};

constexpr auto describe(json::For<AuditQuery>) {
  using json::field;
  return json::record<AuditQuery>(
      "AuditQuery",
      field("before", &AuditQuery::before)
          .doc("`createdAt` of the last entry already shown (for the next page)."),
      field("limit", &AuditQuery::limit).doc("1-200, default 50."),
      field("beforeId", &AuditQuery::before_id)
          .doc("`id` of the last entry already shown; with `before`, the next page goes on "
               "inside that entry's millisecond."));
}

}  // namespace kelpo::core
