#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/menu/product_page.hpp"
#include "core/recipe/records.hpp"
#include "store/db/transaction.hpp"
#include "store/menu/recipe.hpp"

// Saving what a product page says its recipe is: sizes, base lines, choice groups with their
// options, and the quantity grid. Runs in the caller's write transaction (never begins or ends
// one); on any failure the caller drops the transaction, which undoes the save's writes.
namespace kelpo::store::recipe {

// Writes the recipe `recipe_id` from `input` (checked by the product page's rules). Input rows
// keep the live row they match (by id, else by ingredient, name or label) and the rest are
// new; live rows no longer sent are archived at `now_ms`, never deleted, and an archived size's
// price rows go. An id sent by the client that matches no live row of the same kind in this
// recipe is dropped, never written. Ends by appending "recipe.updated" (staff id `staff_id`)
// with the saved recipe, which it returns; a size added here shows each product's own price
// until the caller writes the size's price row.
// Fails with not found ("recipe") for a missing or archived recipe, ingredient_missing when a
// line names a missing or archived ingredient (nothing written yet), else store.
RecipeResult<core::Recipe> save_recipe(db::WriteTransaction& tx, std::string_view recipe_id,
                                       const core::RecipeInput& input,
                                       std::optional<std::string_view> staff_id,
                                       std::int64_t now_ms);

// Replaces the quantity rows of one line: one row per size position both lists have whose
// quantity is above 0.
StoreResult<void> set_line_quantities(db::WriteTransaction& tx, std::string_view line_id,
                                      std::span<const std::string> size_ids,
                                      std::span<const std::int64_t> qtys);

}  // namespace kelpo::store::recipe
