#pragma once

#include <cstdint>
#include <string>

#include "core/json/record.hpp"

// One line of a sales breakdown (by product, category, staff, hour or day): what the reports and
// their CSV export share, apart from the payment records of the rest of a report.
namespace kelpo::core {

struct BreakdownLine {
  std::string label;
  std::int64_t quantity = 0;
  std::int64_t net_cents = 0;

  bool operator==(const BreakdownLine&) const = default;
};

constexpr auto describe(json::For<BreakdownLine>) {
  using json::field;
  using B = BreakdownLine;
  return json::record<B>("BreakdownLine", field("label", &B::label),
                         field("quantity", &B::quantity), field("netCents", &B::net_cents));
}

}  // namespace kelpo::core
