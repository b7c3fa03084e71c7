#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.hpp"
#include "core/orders/cart.hpp"
#include "core/recipe/for_size.hpp"
#include "core/recipe/loaded.hpp"
#include "core/recipe/records.hpp"
#include "core/reports/records.hpp"

// What one unit of a product takes from stock, and what its ingredients cost.
namespace kelpo::core {

// One ingredient of a stock usage, in thousandths of its base unit.
struct StockUse {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;

  bool operator==(const StockUse&) const = default;
};

// One size of a product as the costing takes it: the size, its price and the recipe in it.
struct PricedSize {
  std::string size_id;
  std::string name;
  std::int64_t price_cents = 0;
  RecipeForSize recipe;
};

namespace recipe {

// The ingredients one unit of the line takes, by ingredient id, each once. Removals leave a
// line's ingredient listed with 0; changes and picks the recipe does not allow are passed over
// (recipe::check_selection refuses them before anything is sold).
std::vector<StockUse> stock_usage(const RecipeForSize& recipe,
                                  std::span<const IngredientChange> changes,
                                  std::span<const OptionPick> picks);

// The choices a size is costed with: each group's defaults, then, when a group has fewer
// defaults than its minimum, its cheapest other options (ties by line id). No extras.
std::vector<OptionPick> group_choice_costs(const RecipeForSize& recipe,
                                           std::span<const IngredientCost> ingredients);

// The cost in cents of `qty_milli` of an ingredient at `cost_microcents` per base unit, rounded
// half up on its own; a cost beyond 64 bits is the largest 64-bit value. Both are never negative
// in stored rows; a negative factor counts as 0.
std::int64_t line_cost_cents(std::int64_t qty_milli, std::int64_t cost_microcents);

// The sum over a usage of quantity times unit cost, in billionths of a cent, held in 128 bits
// and kept at the largest 128-bit value rather than wrapping. An ingredient missing from the
// list, or without a cost, counts 0.
money::int128 sum_line_costs(std::span<const StockUse> usage,
                             std::span<const IngredientCost> ingredients);

// The ingredient cost in cents of one unit with the costing choices, rounded once on the whole
// sum, half away from zero. A sum beyond 64 bits gives the largest 64-bit value, as a single
// line's cost does: costing what is stored never stops on a figure.
std::int64_t default_cost_for_size(const RecipeForSize& recipe,
                                   std::span<const IngredientCost> ingredients);

// The same for a loaded recipe in one of its sizes; unit costs come from the recipe's lines.
std::int64_t default_cost_for_size(const LoadedRecipe& recipe, std::string_view size_id);

// The recipe as the API shows it: each live size with its default cost, each base line and
// option with its quantity and line cost per size (in size order), and `products` as given.
Recipe recipe_view(const LoadedRecipe& recipe, std::vector<RecipeProduct> products);

// One costing per size, in size order: cost, net price at the product's rate (none: untaxed),
// food cost over the net price (none when the net price is 0 or below; beyond 64 bits the
// largest value) and margin.
std::vector<SizeCosting> size_costings(std::span<const PricedSize> sizes,
                                       std::span<const IngredientCost> ingredients,
                                       std::optional<std::int64_t> rate_bp, bool tax_inclusive);

}  // namespace recipe
}  // namespace kelpo::core
