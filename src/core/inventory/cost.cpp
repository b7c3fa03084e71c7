#include "core/inventory/cost.hpp"

#include <algorithm>
#include <limits>

#include "core/money.hpp"

namespace kelpo::core::inventory {
namespace {

using money::int128;

constexpr int128 kNanocentsPerCent = 1'000'000'000;

std::int64_t saturate(int128 value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (value > kMax) return kMax;
  // Only negative totals, which the purchase rules refuse, can get here.
  if (value < kMin) return kMin;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<BaseUnit> parse_unit(std::string_view text) {
  if (text == "g") return BaseUnit::G;
  if (text == "ml") return BaseUnit::Ml;
  if (text == "pc") return BaseUnit::Pc;
  return std::nullopt;
}

std::string_view unit_text(BaseUnit unit) {
  switch (unit) {
    case BaseUnit::G:
      return "g";
    case BaseUnit::Ml:
      return "ml";
    case BaseUnit::Pc:
      break;
  }
  return "pc";
}

std::int64_t unit_cost_microcents(std::int64_t total_cents, std::int64_t qty_milli) {
  const int128 divisor = qty_milli >= 2 ? qty_milli : 1;
  return saturate((int128{total_cents} * kNanocentsPerCent + divisor / 2) / divisor);
}

std::int64_t weighted_average_cost(std::int64_t on_hand_milli, std::int64_t current_microcents,
                                   std::int64_t received_milli, std::int64_t delivery_microcents) {
  const int128 held = std::max<std::int64_t>(on_hand_milli, 0);
  const int128 total = held + received_milli;
  if (total == 0) return current_microcents;
  const int128 weighted =
      held * current_microcents + int128{received_milli} * delivery_microcents + total / 2;
  return saturate(weighted / total);
}

std::int64_t stock_value_cents(std::int64_t on_hand_milli, std::int64_t cost_microcents) {
  const int128 held = std::max<std::int64_t>(on_hand_milli, 0);
  return saturate((held * cost_microcents + kNanocentsPerCent / 2) / kNanocentsPerCent);
}

}  // namespace kelpo::core::inventory
