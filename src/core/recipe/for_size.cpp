#include "core/recipe/for_size.hpp"

#include <algorithm>

namespace kelpo::core {
namespace recipe {

std::int64_t line_qty(const LoadedRecipe& recipe, std::string_view line_id,
                      std::string_view size_id) {
  const auto line = recipe.qtys.find(line_id);
  if (line == recipe.qtys.end()) return 0;
  const auto cell = line->second.find(size_id);
  return cell == line->second.end() ? 0 : cell->second;
}

std::string line_label(const LoadedLine& line) {
  if (line.label) return *line.label;
  return line.ingredient_name.value_or(std::string());
}

std::vector<SizeLine> size_lines(const LoadedRecipe& recipe, std::string_view size_id) {
  std::vector<SizeLine> lines;
  for (const LoadedLine& line : recipe.lines) {
    if (line.group_id) continue;
    lines.push_back(SizeLine{line.id, line.ingredient_id.value_or(std::string()),
                             line_qty(recipe, line.id, size_id), line.extra_qty_milli,
                             line.extra_price_cents, line.removable, line.extra_allowed});
  }
  return lines;
}

std::vector<SizeGroup> size_groups(const LoadedRecipe& recipe, std::string_view size_id) {
  std::vector<SizeGroup> groups;
  groups.reserve(recipe.groups.size());
  for (const LoadedGroup& group : recipe.groups) {
    SizeGroup out{group.id, group.min_select, group.max_select, group.free_count, {}};
    for (const LoadedLine& line : recipe.lines) {
      if (line.group_id != group.id) continue;
      out.options.push_back(SizeOption{
          line.id, line.ingredient_id, line_qty(recipe, line.id, size_id), line.price_delta_cents,
          line.extra_qty_milli, line.extra_price_cents, line.is_default, line.extra_allowed});
    }
    groups.push_back(std::move(out));
  }
  return groups;
}

RecipeForSize for_size(const LoadedRecipe& recipe, std::string_view size_id) {
  return RecipeForSize{size_lines(recipe, size_id), size_groups(recipe, size_id)};
}

std::vector<IngredientCost> ingredient_costs(const LoadedRecipe& recipe) {
  std::vector<IngredientCost> costs;
  for (const LoadedLine& line : recipe.lines) {
    if (line.ingredient_id)
      costs.push_back(IngredientCost{*line.ingredient_id, line.cost_microcents});
  }
  return costs;
}

}  // namespace recipe

namespace cart {

std::vector<std::string> group_option_ids(std::span<const SizeGroup> groups,
                                          std::span<const LoadedLine> lines) {
  std::vector<std::string> ids;
  for (const SizeGroup& group : groups) {
    for (const LoadedLine& line : lines) {
      if (line.group_id == group.group_id) ids.push_back(line.id);
    }
  }
  return ids;
}

void sort_by_recipe_order(std::vector<OptionPick>& picks, std::span<const std::string> option_ids) {
  const auto key = [&](const OptionPick& pick) {
    const auto found = std::find(option_ids.begin(), option_ids.end(), pick.line_id);
    return static_cast<std::size_t>(found - option_ids.begin());  // size() when not listed
  };
  std::stable_sort(picks.begin(), picks.end(),
                   [&](const OptionPick& a, const OptionPick& b) { return key(a) < key(b); });
}

}  // namespace cart
}  // namespace kelpo::core
