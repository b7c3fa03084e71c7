#include "core/reports/inventory_reports.hpp"

#include <algorithm>
#include <limits>

#include "core/fault.hpp"
#include "core/inventory/cost.hpp"
#include "core/money.hpp"

namespace kelpo::core::reports {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

StockLine stock_line(const Ingredient& ingredient, std::span<const Category> live_categories) {
  StockLine line{.ingredient_id = ingredient.id,
                 .name = ingredient.name,
                 .base_unit = ingredient.base_unit,
                 .on_hand_milli = ingredient.on_hand_milli,
                 .value_cents = inventory::stock_value_cents(ingredient.on_hand_milli,
                                                             ingredient.cost_microcents),
                 .is_low = ingredient.low_stock_milli &&
                           ingredient.on_hand_milli <= *ingredient.low_stock_milli};
  if (ingredient.category_id) {
    for (const Category& category : live_categories) {
      if (category.id == *ingredient.category_id) {
        line.category = category.name;
        break;
      }
    }
  }
  return line;
}

StockReport stock_report(std::span<const Ingredient> ingredients,
                         std::span<const Category> live_categories) {
  StockReport report;
  report.lines.reserve(ingredients.size());
  for (const Ingredient& ingredient : ingredients) {
    report.lines.push_back(stock_line(ingredient, live_categories));
    // Values are never negative, so only the top can be passed.
    const std::int64_t value = report.lines.back().value_cents;
    report.total_value_cents =
        report.total_value_cents > kMax - value ? kMax : report.total_value_cents + value;
  }
  return report;
}

UsageReport usage_report(std::int64_t from, std::int64_t to, std::span<const UsageRow> rows) {
  UsageReport report{.from = from, .to = to, .lines = usage_lines(rows)};
  money::int128 total = 0;
  for (const UsageLine& line : report.lines) total += line.variance_cents;
  if (total > kMax || total < std::numeric_limits<std::int64_t>::min()) {
    fault("money amount out of range");
  }
  report.total_variance_cents = static_cast<std::int64_t>(total);
  return report;
}

bool tracks_inventory(const ProductCosting& costing) {
  if (!costing.recipe) return false;
  if (!costing.recipe->lines.empty()) return true;
  return std::any_of(costing.recipe->groups.begin(), costing.recipe->groups.end(),
                     [](const RecipeGroupView& group) {
                       return std::any_of(group.options.begin(), group.options.end(),
                                          [](const RecipeOptionView& option) {
                                            return option.ingredient_id.has_value();
                                          });
                     });
}

std::vector<FoodCostLine> food_cost_lines(const FoodCostProduct& product,
                                          const ProductCosting& costing) {
  const bool tracks = tracks_inventory(costing);
  const bool named = costing.sizes.size() >= 2;
  std::vector<FoodCostLine> lines;
  lines.reserve(costing.sizes.size());
  for (const SizeCosting& size : costing.sizes) {
    lines.push_back(FoodCostLine{
        .product_id = product.id,
        .name = product.name,
        .size_name = named ? std::optional<std::string>(size.name) : std::nullopt,
        .category_name = product.category_name,
        .price_cents = size.price_cents,
        .net_price_cents = size.net_price_cents,
        .cost_cents = size.cost_cents,
        .food_cost_bp = size.food_cost_bp,
        .margin_cents = size.margin_cents,
        .tracks_inventory = tracks,
    });
  }
  return lines;
}

void sort_food_cost_lines(std::vector<FoodCostLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const FoodCostLine& a, const FoodCostLine& b) {
    if (a.tracks_inventory != b.tracks_inventory) return a.tracks_inventory;
    const std::int64_t fa = a.food_cost_bp.value_or(0);
    const std::int64_t fb = b.food_cost_bp.value_or(0);
    if (fa != fb) return fa > fb;
    return a.name < b.name;
  });
}

}  // namespace kelpo::core::reports
