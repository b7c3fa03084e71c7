#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/cost.hpp"
#include "core/inventory/usage_report.hpp"

using kelpo::core::BaseUnit;
using kelpo::core::UsageLine;
using kelpo::core::UsageRow;
namespace inventory = kelpo::core::inventory;
namespace reports = kelpo::core::reports;

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

TEST(InventoryUnits, ParseExactTexts) {
  EXPECT_EQ(inventory::parse_unit("g"), BaseUnit::G);
  EXPECT_EQ(inventory::parse_unit("ml"), BaseUnit::Ml);
  EXPECT_EQ(inventory::parse_unit("pc"), BaseUnit::Pc);
  for (const char* bad : {"G", " g", "g ", "kg", "", "pcs"}) {
    EXPECT_EQ(inventory::parse_unit(bad), std::nullopt) << bad;
  }
  for (const BaseUnit u : {BaseUnit::G, BaseUnit::Ml, BaseUnit::Pc}) {
    EXPECT_EQ(inventory::parse_unit(inventory::unit_text(u)), u);
  }
}

TEST(InventoryUnitCost, RoundsHalvesUpAndNeverDividesByZero) {
  struct Case {
    std::int64_t total, qty, want;
  };
  for (const Case c : {Case{1000, 30'000, 33'333'333},
                       {1, 2, 500'000'000},
                       {2, 3, 666'666'667},
                       {1, 3, 333'333'333},
                       {1000, 1, 1'000'000'000'000},
                       {1000, 0, 1'000'000'000'000},  // counts as 1
                       {1000, -5, 1'000'000'000'000},
                       {0, 5000, 0},
                       {kMax, 1, kMax},     // saturates
                       {kMin, 1, kMin}}) {  // a negative total keeps its sign
    EXPECT_EQ(inventory::unit_cost_microcents(c.total, c.qty), c.want) << c.total << "/" << c.qty;
  }
}

TEST(InventoryWeightedAverage, WeighsStockOnHandAndDelivery) {
  struct Case {
    const char* name;
    std::int64_t on_hand, current, received, delivery, want;
  };
  const Case cases[] = {
      {"equal quantities", 10'000, 1000, 10'000, 2000, 1500},
      {"half rounds up", 1, 0, 1, 1, 1},
      {"negative stock counts as none", -500, 9999, 1000, 300, 300},
      {"nothing on hand, nothing received keeps the cost", 0, 777, 0, 123, 777},
      {"received nothing onto stock keeps the cost", 5000, 777, 0, 123, 777},
      {"large values stay exact", kMax, kMax, kMax, kMax, kMax},
      {"a result beyond 64 bits saturates", 10, kMax, -9, 0, kMax},
      {"a result below 64 bits keeps its sign", 10, kMin, -9, 0, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inventory::weighted_average_cost(c.on_hand, c.current, c.received, c.delivery),
              c.want)
        << c.name;
  }
}

TEST(InventoryStockValue, HalvesUpNegativeStockWorthNothing) {
  struct Case {
    std::int64_t on_hand, cost, want;
  };
  for (const Case c : {Case{250'000, 500'000, 125},
                       {1000, 500'000, 1},  // exactly half a cent
                       {999, 500'000, 0},
                       {-5000, 1'000'000, 0},
                       {kMax, kMax, kMax}}) {
    EXPECT_EQ(inventory::stock_value_cents(c.on_hand, c.cost), c.want)
        << c.on_hand << "@" << c.cost;
  }
}

TEST(InventoryStockValue, BoundedInputsStayFarInsideTheRange) {
  // The largest cost and quantity the rules accept value one movement at 10^15 cents.
  EXPECT_EQ(inventory::stock_value_cents(inventory::kMaxQtyMilli, inventory::kMaxCostMicrocents),
            1'000'000'000'000'000);
  // A delivery at the largest accepted unit cost never averages above it.
  for (const std::int64_t on_hand : {std::int64_t{0}, std::int64_t{1}, inventory::kMaxQtyMilli}) {
    for (const std::int64_t received :
         {std::int64_t{1}, std::int64_t{3}, inventory::kMaxQtyMilli}) {
      EXPECT_LE(inventory::weighted_average_cost(on_hand, inventory::kMaxCostMicrocents - 1,
                                                 received, inventory::kMaxCostMicrocents),
                inventory::kMaxCostMicrocents);
    }
  }
}

TEST(UsageReport, DropsIdleIngredientsAndValuesTheVariance) {
  const std::vector<UsageRow> rows{
      {"a", "Flour", "g", 1'000'000, 0, 0, 0, 0, 0, 0},         // idle: dropped
      {"b", "Milk", "ml", 1'000'000, 0, 1000, -1000, 0, 0, 0},  // cancels out: kept
      {"c", "Eggs", "dozen", 1'000'000, 5000, 2000, -3000, 500, -200, -1500},
  };
  EXPECT_EQ(reports::usage_lines(rows),
            (std::vector<UsageLine>{
                {"b", "Milk", BaseUnit::Ml, 0, 1000, -1000, 0, 0, 0, 0, 0},
                // closing 2800; variance -1.5 cents rounds away from zero; unknown unit shows pc
                {"c", "Eggs", BaseUnit::Pc, 5000, 2000, -3000, 500, -200, -1500, 2800, -2},
            }));
  EXPECT_TRUE(reports::usage_lines({}).empty());
}
