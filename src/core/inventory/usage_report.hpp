#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/reports/records.hpp"

namespace kelpo::core {

// One live ingredient with its movement sums over a period, as the usage query reads it.
// Sales and waste are negative movements; variance holds counts and adjustments.
struct UsageRow {
  std::string ingredient_id;
  std::string name;
  std::string base_unit;  // stored text; unreadable text is shown as "pc"
  std::int64_t cost_microcents = 0;
  std::int64_t opening_milli = 0;  // all movements before the period
  std::int64_t purchased_milli = 0;
  std::int64_t sold_milli = 0;
  std::int64_t void_returned_milli = 0;
  std::int64_t waste_milli = 0;
  std::int64_t variance_milli = 0;
};

namespace reports {

// One UsageLine per row, in row order, without the idle ingredients (all six sums 0). The
// closing quantity is the sum of the six; the variance is valued at the unit cost.
std::vector<UsageLine> usage_lines(std::span<const UsageRow> rows);

}  // namespace reports
}  // namespace kelpo::core
