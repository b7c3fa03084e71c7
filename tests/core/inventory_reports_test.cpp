#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/fault.hpp"
#include "core/reports/inventory_reports.hpp"

namespace kelpo::core {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Ingredient ingredient(std::int64_t on_hand, std::int64_t cost,
                      std::optional<std::int64_t> low = std::nullopt) {
  return Ingredient{.id = "i",
                    .name = "I",
                    .on_hand_milli = on_hand,
                    .low_stock_milli = low,
                    .cost_microcents = cost};
}

TEST(StockReport, LineValueAndLowFlag) {
  struct Case {
    std::int64_t on_hand, cost;
    std::optional<std::int64_t> low;
    std::int64_t value;
    bool is_low;
  };
  for (const Case& c : {
           Case{2'500'000, 1'200'000, std::nullopt, 3000, false},
           Case{1, 499'999'999, std::nullopt, 0, false},
           Case{1, 500'000'000, std::nullopt, 1, false},
           Case{-500'000, 1'000'000, -500'000, 0, true},
           Case{-500'000, 1'000'000, -500'001, 0, false}, Case{100, 0, 100, 0, true},
           Case{kMax, kMax, std::nullopt, kMax, false},  // held at the largest value
       }) {
    const StockLine line = reports::stock_line(ingredient(c.on_hand, c.cost, c.low), {});
    EXPECT_EQ(line.value_cents, c.value) << c.on_hand << "@" << c.cost;
    EXPECT_EQ(line.is_low, c.is_low) << c.on_hand << " low " << c.low.value_or(-1);
  }
}

TEST(StockReport, CategoryByExactIdAndASaturatingTotal) {
  const std::vector<Category> live{{.id = "k1", .name = "Dry"}, {.id = "K2", .name = "Cold"}};
  Ingredient a = ingredient(kMax, kMax);
  a.category_id = "K2";
  Ingredient b = ingredient(1000, 1'000'000'000);
  b.category_id = "k2";  // another id in another case
  const StockReport report = reports::stock_report(std::vector<Ingredient>{a, b}, live);
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_EQ(report.lines[0].category, "Cold");
  EXPECT_EQ(report.lines[1].category, std::nullopt);
  EXPECT_EQ(report.lines[1].value_cents, 1000);
  EXPECT_EQ(report.total_value_cents, kMax);
}

TEST(UsageReport, TotalVarianceSumsTheLinesAndFaultsBeyondTheRange) {
  const std::vector<UsageRow> rows{
      {"a", "A", "g", 1'200'000, 0, 0, 0, 0, 0, -150'000},  // -180
      {"b", "B", "g", 1'000'000'000, 0, 0, 0, 0, 0, 25},    // +25
  };
  const UsageReport report = reports::usage_report(5, 9, rows);
  EXPECT_EQ(report.from, 5);
  EXPECT_EQ(report.to, 9);
  EXPECT_EQ(report.total_variance_cents, -155);

  // Each line fits, their sum does not: that request fails, the program goes on.
  const std::int64_t big = kMax / 1000;
  const std::vector<UsageRow> huge{
      {"a", "A", "g", 1'000'000'000'000, 0, 0, 0, 0, 0, big},
      {"b", "B", "g", 1'000'000'000'000, 0, 0, 0, 0, 0, big},
  };
  EXPECT_THROW(reports::usage_report(0, 1, huge), Fault);
}

TEST(FoodCost, TrackingAndSizeNames) {
  ProductCosting costing{.product_id = "p"};
  costing.sizes = {SizeCosting{.size_id = "s1", .name = "Grande", .price_cents = 100}};
  const reports::FoodCostProduct product{"p", "Taco", "Food"};
  // No recipe: tracks nothing; one size is never named.
  auto lines = reports::food_cost_lines(product, costing);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size_name, std::nullopt);
  EXPECT_FALSE(lines[0].tracks_inventory);

  costing.recipe = Recipe{};
  costing.recipe->groups.push_back(
      RecipeGroupView{.options = {RecipeOptionView{.id = "o", .name = "Ice"}}});
  EXPECT_FALSE(reports::tracks_inventory(costing));  // a label only
  costing.recipe->groups[0].options.push_back(
      RecipeOptionView{.id = "o2", .ingredient_id = "milk", .name = "Milk"});
  EXPECT_TRUE(reports::tracks_inventory(costing));
  costing.recipe->groups.clear();
  costing.recipe->lines.push_back(RecipeLineView{.id = "l", .ingredient_id = "beef"});
  EXPECT_TRUE(reports::tracks_inventory(costing));

  costing.sizes.push_back(SizeCosting{.size_id = "s2", .name = "", .price_cents = 200});
  lines = reports::food_cost_lines(product, costing);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size_name, "Grande");
  EXPECT_EQ(lines[1].size_name, "");  // two sizes: each is named, even an empty name
}

TEST(FoodCost, SortOrder) {
  auto line = [](const char* name, bool tracks, std::optional<std::int64_t> bp) {
    return FoodCostLine{.name = name, .food_cost_bp = bp, .tracks_inventory = tracks};
  };
  std::vector<FoodCostLine> lines{line("b", false, 9000),   line("Taco", true, 3000),
                                  line("taco", true, 3000), line("Agua", true, std::nullopt),
                                  line("Zed", true, 0),     line("Beef", true, 5000)};
  reports::sort_food_cost_lines(lines);
  std::vector<std::string> names;
  for (const auto& l : lines) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Beef", "Taco", "taco", "Agua", "Zed", "b"}));
}

}  // namespace
}  // namespace kelpo::core
