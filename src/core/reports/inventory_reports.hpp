#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/inventory/usage_report.hpp"
#include "core/menu/answers.hpp"
#include "core/recipe/records.hpp"
#include "core/reports/records.hpp"

// The arithmetic and shaping of the stock, usage and food-cost reports. Pure functions of the
// rows the store read; stock values saturate like the rest of the stock arithmetic, while money
// sums that leave the 64-bit range throw Fault "money amount out of range" (500 for that
// request alone).
namespace kelpo::core::reports {

// The line of one ingredient: its live category's name (ids compared exactly; none without
// one), the value of what is on hand (negative stock is worth 0) and whether it is at or below
// its low-stock level.
StockLine stock_line(const Ingredient& ingredient, std::span<const Category> live_categories);

// One line per ingredient in the order given, and the saturating sum of their values.
StockReport stock_report(std::span<const Ingredient> ingredients,
                         std::span<const Category> live_categories);

// The usage lines of the rows (idle ingredients left out), the period echoed and the variance
// summed.
UsageReport usage_report(std::int64_t from, std::int64_t to, std::span<const UsageRow> rows);

// What the food-cost report reads of a live product before costing it.
struct FoodCostProduct {
  std::string id;
  std::string name;
  std::string category_name;
};

// Whether a costed recipe names any stock item: a base line (which always names one), else an
// option of a group that does. No recipe tracks nothing.
bool tracks_inventory(const ProductCosting& costing);

// One line per costed size in size order; the size is named only when there are two or more.
std::vector<FoodCostLine> food_cost_lines(const FoodCostProduct& product,
                                          const ProductCosting& costing);

// Stable: inventory-tracking lines first, then the highest food cost (none counts as 0), then
// the name in byte order.
void sort_food_cost_lines(std::vector<FoodCostLine>& lines);

}  // namespace kelpo::core::reports
