#include "core/orders/pricing_recipe.hpp"

#include <algorithm>

namespace kelpo::core::cart {
namespace {

std::string label_of(const PricingRecipe& recipe, const std::string& line_id) {
  const auto found = recipe.labels.find(line_id);
  return found == recipe.labels.end() ? std::string() : found->second;
}

bool picked(std::span<const OptionPick> picks, std::string_view line_id) {
  return std::any_of(picks.begin(), picks.end(),
                     [&](const OptionPick& pick) { return pick.line_id == line_id; });
}

}  // namespace

std::vector<QuotedModifier> quoted_modifiers(const PricingRecipe& recipe,
                                             std::span<const OptionPick> picks,
                                             const std::map<std::string, std::int64_t>& charges) {
  std::vector<QuotedModifier> out;
  if (recipe.size_id && recipe.size_name) {
    out.push_back({.id = *recipe.size_id, .name = *recipe.size_name, .price_delta_cents = 0});
  }
  std::vector<OptionPick> ordered(picks.begin(), picks.end());
  sort_by_recipe_order(ordered, recipe.option_order);
  for (const OptionPick& pick : ordered) {
    const auto charge = charges.find(pick.line_id);
    const std::int64_t delta = charge == charges.end() ? 0 : charge->second;
    std::string name = label_of(recipe, pick.line_id);
    if (pick.extra) name += " (extra)";
    out.push_back({.id = pick.line_id, .name = std::move(name), .price_delta_cents = delta});
  }
  return out;
}

std::vector<QuotedIngredient> display_ingredients(
    const PricingRecipe& recipe, std::span<const IngredientChange> changes,
    std::span<const OptionPick> picks, const std::map<std::string, std::string>& ingredient_names) {
  std::vector<QuotedIngredient> out;
  for (const IngredientChange& change : changes) {
    std::int64_t price = 0;
    if (change.change == Change::Extra) {
      const auto line =
          std::find_if(recipe.choices.lines.begin(), recipe.choices.lines.end(),
                       [&](const SizeLine& l) { return l.ingredient_id == change.ingredient_id; });
      if (line != recipe.choices.lines.end()) price = line->extra_price_cents;
    }
    const auto name = ingredient_names.find(change.ingredient_id);
    out.push_back({.ingredient_id = change.ingredient_id,
                   .name = name == ingredient_names.end() ? std::string() : name->second,
                   .change = change.change,
                   .price_cents = price});
  }
  for (const SizeGroup& group : recipe.choices.groups) {
    if (group.max_select == 1) continue;
    for (const SizeOption& option : group.options) {
      if (!option.is_default || picked(picks, option.line_id)) continue;
      out.push_back({.ingredient_id = option.ingredient_id.value_or(option.line_id),
                     .name = label_of(recipe, option.line_id),
                     .change = Change::Remove,
                     .price_cents = 0});
    }
  }
  return out;
}

}  // namespace kelpo::core::cart
