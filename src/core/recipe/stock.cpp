#include "core/recipe/stock.hpp"

#include <algorithm>
#include <limits>

#include "core/recipe/costing.hpp"

namespace kelpo::core::recipe {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t times_capped(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) == (b < 0) ? kMax : kMin;
  return product;
}

std::int64_t plus_capped(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

}  // namespace

StockNeed item_usage(const RecipeForSize& recipe, std::span<const IngredientChange> changes,
                     std::span<const OptionPick> picks, std::int64_t quantity) {
  StockNeed need;
  for (const StockUse& use : stock_usage(recipe, changes, picks)) {
    if (use.qty_milli == 0) continue;
    need.emplace(use.ingredient_id, times_capped(use.qty_milli, quantity));
  }
  return need;
}

void add_need(StockNeed& total, const StockNeed& more) {
  for (const auto& [id, qty] : more) {
    auto [it, fresh] = total.try_emplace(id, qty);
    if (!fresh) it->second = plus_capped(it->second, qty);
  }
}

bool runs_out_with(const LoadedRecipe& recipe, std::string_view ingredient,
                   std::span<const std::string> sold_out) {
  for (const LoadedLine& line : recipe.lines) {
    if (line.group_id || line.ingredient_id != ingredient || line.removable) continue;
    const bool used = std::ranges::any_of(recipe.sizes, [&](const LoadedSize& size) {
      return line_qty(recipe, line.id, size.id) > 0;
    });
    if (used) return true;
  }
  auto is_out = [&](const std::optional<std::string>& id) {
    return id && (*id == ingredient || std::ranges::find(sold_out, *id) != sold_out.end());
  };
  for (const LoadedGroup& group : recipe.groups) {
    if (group.min_select < 1) continue;
    bool uses_it = false;
    bool all_out = true;
    for (const LoadedLine& line : recipe.lines) {
      if (line.group_id != group.id) continue;
      if (line.ingredient_id == ingredient) uses_it = true;
      if (!is_out(line.ingredient_id)) all_out = false;
    }
    if (uses_it && all_out) return true;
  }
  return false;
}

}  // namespace kelpo::core::recipe
