#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/recipe/menu_view.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"
#include "store/try.hpp"

// The recipe fields of the menu's products: recipe id, sizes with each product's own prices,
// Sin/Extra choices, choice groups with each option's availability, and whether the product
// touches stock. Reads only, on the connection given (a transaction's own writes included);
// each call reads the sold-out ingredients afresh and loads each recipe id at most once.
namespace kelpo::store::recipe {

// What the view reads of a product.
struct MenuProductKey {
  std::string id;
  std::int64_t price_cents = 0;  // the price of every size without a price row
};

// One entry per product, in the same order. A product whose row is missing, whose recipe id is
// NULL, or whose recipe is archived or missing has `live_recipe` false. The first failing
// read ends the call with its error.
StoreResult<std::vector<core::MenuRecipeFields>> menu_recipe_fields(
    db::Connection& connection, std::span<const MenuProductKey> products);

// Fills the recipe fields of menu products in place: `recipe_id` always, and `sizes`,
// `ingredient_options`, `choice_groups` and `tracks_inventory` when the recipe is live (else
// they keep what they held). `Product` is the menu's product record, read through its `id` and
// `price_cents`. On failure nothing has been changed.
template <class Product>
StoreResult<void> menu_recipe_view(db::Connection& connection, std::span<Product> products) {
  std::vector<MenuProductKey> keys;
  keys.reserve(products.size());
  for (const Product& product : products) keys.push_back({product.id, product.price_cents});
  KELPO_TRY_ASSIGN(auto fields, menu_recipe_fields(connection, keys));
  for (std::size_t i = 0; i < products.size(); ++i) {
    Product& product = products[i];
    core::MenuRecipeFields& found = fields[i];
    product.recipe_id = std::move(found.recipe_id);
    if (!found.live_recipe) continue;
    product.sizes = std::move(found.sizes);
    product.ingredient_options = std::move(found.ingredient_options);
    product.choice_groups = std::move(found.choice_groups);
    product.tracks_inventory = found.tracks_inventory;
  }
  return {};
}

}  // namespace kelpo::store::recipe
