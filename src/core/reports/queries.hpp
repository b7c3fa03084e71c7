#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"

// The time ranges of the report routes (the inventory usage report takes one too), read from the
// query string with `json::read_query` and published as the route's query parameters, each member's
// text its parameter's description. Defaults and bounds of `limit` are the route's own, applied
// after reading.
namespace kelpo::core {

inline constexpr std::string_view kRangeFromText = "Start, Unix ms (inclusive).";
inline constexpr std::string_view kRangeToText = "End, Unix ms (exclusive).";

// GET /reports/sales, GET /reports/inventory/usage: [from, to) in Unix ms.
struct RangeQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;

  bool operator==(const RangeQuery&) const = default;
};

constexpr auto describe(json::For<RangeQuery>) {
  using json::field;
  return json::record<RangeQuery>("RangeQuery",
                                  field("from", &RangeQuery::from).doc(kRangeFromText),
                                  field("to", &RangeQuery::to).doc(kRangeToText));
}

// GET /reports/sales/export. `kind` is checked by the route, not here.
struct RangeKindQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string kind;

  bool operator==(const RangeKindQuery&) const = default;
};

constexpr auto describe(json::For<RangeKindQuery>) {
  using json::field;
  return json::record<RangeKindQuery>(
      "RangeKindQuery", field("from", &RangeKindQuery::from).doc(kRangeFromText),
      field("to", &RangeKindQuery::to).doc(kRangeToText),
      field("kind", &RangeKindQuery::kind)
          .doc("`orders` (one row per closed order), `products`, `categories`,\n`staff`, "
               "`hours` or `days`."));
}

}  // namespace kelpo::core
