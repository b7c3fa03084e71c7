#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/recipe/loaded.hpp"
#include "core/recipe/records.hpp"
#include "store/db/connection.hpp"
#include "store/domain_error.hpp"
#include "store/menu/errors.hpp"
#include "store/menu/menu.hpp"
#include "store/store_error.hpp"

// Reading recipes: the loaded recipe, a product's price per size, the ingredients that have run
// out, the products of a recipe and the costing of a product. Every operation runs its
// statements one after another on the connection it is given (a pooled read connection, or the
// caller's open transaction, whose own writes it then sees), opens no transaction and keeps no
// cache; nothing here writes.
namespace kelpo::store::recipe {

// The live recipe with that id with its live sizes, groups and lines and its whole quantity
// grid; none when no live recipe has that id (then only the first statement runs).
StoreResult<std::optional<core::LoadedRecipe>> load_recipe(db::Connection& connection,
                                                           std::string_view id);

// The product's price in each of `sizes`, in their order: the size's price row, else
// `default_cents`. Rows of sizes not in the list are ignored.
StoreResult<std::vector<std::int64_t>> size_prices(db::Connection& connection,
                                                   std::string_view product_id,
                                                   std::span<const core::LoadedSize> sizes,
                                                   std::int64_t default_cents);

// The ids of the live ingredients that count as run out at this moment (stock at or below 0
// and automatic unavailability in force for them), in the order of the live ingredient list.
// Empty when stock tracking is off; then the ingredient table is not read.
StoreResult<std::vector<std::string>> sold_out_ingredients(db::Connection& connection);

// The live products that use the recipe, by name, each with its price per live size.
StoreResult<std::vector<core::RecipeProduct>> products_of_recipe(db::Connection& connection,
                                                                 const core::LoadedRecipe& recipe);

// What the costing reads of a live product: its recipe, price and the rate of its tax rate
// (archived or not; none when untaxed).
struct ProductPriceRow {
  std::optional<std::string> recipe_id;
  std::int64_t price_cents = 0;
  std::optional<std::int64_t> rate_bp;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("recipe_id", r.recipe_id);
    visit("price_cents", r.price_cents);
    visit("rate_bp", r.rate_bp);
  }
};

// Not found ("product") for a product that is missing or archived.
RecipeResult<ProductPriceRow> product_price_and_rate(db::Connection& connection,
                                                     std::string_view product_id);

// The costing of a live product in each live size of its recipe, with the recipe view. A
// product whose recipe is missing or archived is costed as one unnamed size at its price, with
// no recipe. Not found ("product") for a product that is missing or archived.
RecipeResult<core::ProductCosting> costing(db::Connection& connection, std::string_view product_id);

}  // namespace kelpo::store::recipe
