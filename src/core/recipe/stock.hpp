#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/orders/cart.hpp"
#include "core/recipe/for_size.hpp"
#include "core/recipe/loaded.hpp"

// What a sold line takes from stock, and whether a product can still be made once an ingredient
// has run out. Pure rules over a recipe already read; the stock store applies them.
namespace kelpo::core::recipe {

// Thousandths of each ingredient's base unit, by ingredient id in byte order.
using StockNeed = std::map<std::string, std::int64_t, std::less<>>;

// What a line of `quantity` units takes, by ingredient: the unit usage of `stock_usage` with
// the ingredients that come to 0 left out, each multiplied by the quantity and kept at the
// 64-bit limits instead of wrapping.
StockNeed item_usage(const RecipeForSize& recipe, std::span<const IngredientChange> changes,
                     std::span<const OptionPick> picks, std::int64_t quantity);

// Adds `more` into `total`, ingredient by ingredient, kept at the 64-bit limits.
void add_need(StockNeed& total, const StockNeed& more);

// Whether the product of `recipe` can no longer be made now that `ingredient` has run out:
// a live base line that uses it, cannot be left out and is used in some size; or a group the
// guest must pick from whose options all use it or another of `sold_out` (a label-only option
// keeps the group orderable).
bool runs_out_with(const LoadedRecipe& recipe, std::string_view ingredient,
                   std::span<const std::string> sold_out);

}  // namespace kelpo::core::recipe
