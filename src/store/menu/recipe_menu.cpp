#include "store/menu/recipe_menu.hpp"

#include <map>
#include <optional>

#include "store/menu/recipe.hpp"

namespace kelpo::store::recipe {

StoreResult<std::vector<core::MenuRecipeFields>> menu_recipe_fields(
    db::Connection& connection, std::span<const MenuProductKey> products) {
  std::vector<core::MenuRecipeFields> fields(products.size());
  for (std::size_t i = 0; i < products.size(); ++i) {
    KELPO_TRY_ASSIGN(auto recipe_id,
                     connection.query("SELECT recipe_id FROM product WHERE id = ?", products[i].id)
                         .fetch_optional_scalar<std::optional<std::string>>());
    if (recipe_id) fields[i].recipe_id = std::move(*recipe_id);
  }

  KELPO_TRY_ASSIGN(const auto sold_out, sold_out_ingredients(connection));

  // A missing recipe is remembered too, so each id is loaded once per call.
  std::map<std::string, std::optional<core::LoadedRecipe>, std::less<>> recipes;
  for (std::size_t i = 0; i < products.size(); ++i) {
    core::MenuRecipeFields& out = fields[i];
    if (!out.recipe_id) continue;
    auto cached = recipes.find(*out.recipe_id);
    if (cached == recipes.end()) {
      KELPO_TRY_ASSIGN(auto loaded, load_recipe(connection, *out.recipe_id));
      cached = recipes.emplace(*out.recipe_id, std::move(loaded)).first;
    }
    if (!cached->second) continue;
    const core::LoadedRecipe& recipe = *cached->second;

    out.live_recipe = true;
    out.tracks_inventory = core::recipe::tracks_inventory(recipe);
    KELPO_TRY_ASSIGN(auto prices, size_prices(connection, products[i].id, recipe.sizes,
                                              products[i].price_cents));
    out.sizes = core::recipe::sizes_with_prices(recipe.sizes, prices);
    out.ingredient_options = core::recipe::ingredient_options(recipe.lines);
    out.choice_groups = core::recipe::choice_groups(recipe.groups, recipe.lines, sold_out);
  }
  return fields;
}

}  // namespace kelpo::store::recipe
