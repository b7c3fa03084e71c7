#include "core/inventory/usage_report.hpp"

#include <limits>

#include "core/inventory/cost.hpp"
#include "core/money.hpp"

namespace kelpo::core::reports {
namespace {

using money::int128;

// The closing quantity saturates like the rest of the stock arithmetic.
std::int64_t saturating_sum(std::initializer_list<std::int64_t> values) {
  int128 sum = 0;
  for (const std::int64_t v : values) sum += v;
  if (sum > std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  if (sum < std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(sum);
}

}  // namespace

std::vector<UsageLine> usage_lines(std::span<const UsageRow> rows) {
  std::vector<UsageLine> lines;
  for (const UsageRow& row : rows) {
    if (row.opening_milli == 0 && row.purchased_milli == 0 && row.sold_milli == 0 &&
        row.void_returned_milli == 0 && row.waste_milli == 0 && row.variance_milli == 0) {
      continue;
    }
    lines.push_back(UsageLine{
        row.ingredient_id,
        row.name,
        read_stored<BaseUnit>(row.base_unit),
        row.opening_milli,
        row.purchased_milli,
        row.sold_milli,
        row.void_returned_milli,
        row.waste_milli,
        row.variance_milli,
        saturating_sum({row.opening_milli, row.purchased_milli, row.sold_milli,
                        row.void_returned_milli, row.waste_milli, row.variance_milli}),
        money::milli_cost_cents(row.variance_milli, row.cost_microcents),
    });
  }
  return lines;
}

}  // namespace kelpo::core::reports
