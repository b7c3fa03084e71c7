#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/orders/cart.hpp"
#include "core/orders/quote_records.hpp"
#include "core/recipe/for_size.hpp"

// A product's recipe as one cart line is priced against it, and the display entries of a priced
// line. Pure: the cart pricing (store/orders/cart.hpp) loads the recipe and calls these per line.
namespace kelpo::core {

// The recipe of one line in its chosen size. A product without a recipe has no size, its own
// price as base price and nothing else.
struct PricingRecipe {
  std::optional<std::string> size_id;
  std::optional<std::string> size_name;  // only when the recipe has two or more sizes
  std::int64_t base_price_cents = 0;
  RecipeForSize choices;                      // base lines and choice groups, in recipe order
  std::vector<std::string> option_order;      // option line ids, group by group
  std::map<std::string, std::string> labels;  // recipe line id -> display label

  bool operator==(const PricingRecipe&) const = default;
};

namespace cart {

// The size (when the recipe has several) and then each pick in recipe order, named by its label
// (" (extra)" added for an extra pick) with its charge from `charges`. A default pick is listed
// like any other: staff must see the "Cola" a guest got without asking, wherever the line shows.
std::vector<QuotedModifier> quoted_modifiers(const PricingRecipe& recipe,
                                             std::span<const OptionPick> picks,
                                             const std::map<std::string, std::int64_t>& charges);

// Each change as given (an extra shows the base line's extra price), then the default options
// of every multi-choice group that were not picked, as removals: the kitchen must know what the
// guest left off. Single-choice groups never list their unpicked default.
std::vector<QuotedIngredient> display_ingredients(
    const PricingRecipe& recipe, std::span<const IngredientChange> changes,
    std::span<const OptionPick> picks, const std::map<std::string, std::string>& ingredient_names);

}  // namespace cart
}  // namespace kelpo::core
