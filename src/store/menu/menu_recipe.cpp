#include "store/menu/menu_recipe.hpp"

#include "store/menu/product_page.hpp"
#include "store/menu/recipe_menu.hpp"

namespace kelpo::store::menu {

StoreResult<void> fill_recipe_views(db::Connection& connection, std::span<core::Product> products) {
  return recipe::menu_recipe_view(connection, products);
}

StoreResult<std::optional<std::string>> create_product_recipe(db::WriteTransaction& tx,
                                                              std::string_view name,
                                                              std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto id, recipe::create_own_recipe(tx, name, now_ms));
  return std::optional<std::string>(std::move(id));
}

}  // namespace kelpo::store::menu
