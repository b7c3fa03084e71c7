#include "core/recipe/menu_view.hpp"

#include <algorithm>

#include "core/recipe/for_size.hpp"

namespace kelpo::core::recipe {

std::vector<ProductSize> sizes_with_prices(std::span<const LoadedSize> sizes,
                                           std::span<const std::int64_t> prices) {
  const std::size_t n = std::min(sizes.size(), prices.size());
  std::vector<ProductSize> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(ProductSize{sizes[i].id, sizes[i].name, prices[i]});
  return out;
}

std::vector<IngredientOption> ingredient_options(std::span<const LoadedLine> lines) {
  std::vector<IngredientOption> out;
  for (const LoadedLine& line : lines) {
    if (line.group_id || !(line.removable || line.extra_allowed)) continue;
    out.push_back(IngredientOption{line.ingredient_id.value_or(std::string()), line_label(line),
                                   line.removable, line.extra_allowed, line.extra_price_cents});
  }
  return out;
}

std::vector<ChoiceGroup> choice_groups(std::span<const LoadedGroup> groups,
                                       std::span<const LoadedLine> lines,
                                       std::span<const std::string> sold_out) {
  std::vector<ChoiceGroup> out;
  out.reserve(groups.size());
  for (const LoadedGroup& group : groups) {
    ChoiceGroup view{group.id,         group.name,       group.min_select,
                     group.max_select, group.free_count, {}};
    for (const LoadedLine& line : lines) {
      if (line.group_id != group.id) continue;
      const bool out_of_stock =
          line.ingredient_id &&
          std::find(sold_out.begin(), sold_out.end(), *line.ingredient_id) != sold_out.end();
      view.options.push_back(ChoiceOptionView{line.id, line_label(line), line.price_delta_cents,
                                              line.is_default, !out_of_stock, line.extra_allowed,
                                              line.extra_price_cents});
    }
    out.push_back(std::move(view));
  }
  return out;
}

bool tracks_inventory(const LoadedRecipe& recipe) {
  return std::any_of(recipe.lines.begin(), recipe.lines.end(),
                     [](const LoadedLine& line) { return line.ingredient_id.has_value(); });
}

}  // namespace kelpo::core::recipe
