#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/menu/answers.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Where the menu meets the recipes: every product owns one recipe, and what the register offers
// for a product (its sizes with prices, Sin/Extra choices, choice groups, whether it tracks
// stock) comes from that recipe. The menu calls only these two functions; the recipe store
// answers them.
namespace kelpo::store::menu {

// Fills `recipe_id`, `sizes`, `ingredient_options`, `choice_groups` and `tracks_inventory` of
// every product in place, reading each recipe once for the whole list. Products without a
// recipe keep empty lists and `tracks_inventory` false. Reads on `connection` (the caller's
// snapshot or write transaction); fails with the store error of any read.
StoreResult<void> fill_recipe_views(db::Connection& connection, std::span<core::Product> products);

// Creates the empty recipe a new product owns (named like the product, one unnamed size) in
// the product's transaction and answers its id; none while the hub keeps no recipes, in which
// case the product is created without one.
StoreResult<std::optional<std::string>> create_product_recipe(db::WriteTransaction& tx,
                                                              std::string_view name,
                                                              std::int64_t now_ms);

}  // namespace kelpo::store::menu
