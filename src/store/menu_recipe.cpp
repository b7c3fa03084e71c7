#include "store/menu_recipe.hpp"

namespace kelpo::store::menu {

// The recipe store is not part of the hub yet: products read without recipe parts (the
// register then shows no size picker and no choices) and are created without a recipe.
StoreResult<void> fill_recipe_views(db::Connection&, std::span<core::Product>) { return {}; }

StoreResult<std::optional<std::string>> create_product_recipe(db::WriteTransaction&,
                                                              std::string_view, std::int64_t) {
  return std::nullopt;
}

}  // namespace kelpo::store::menu
