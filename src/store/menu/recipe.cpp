#include "store/menu/recipe.hpp"

#include <algorithm>
#include <utility>

#include "core/money.hpp"
#include "core/recipe/costing.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/rows/inventory.hpp"
#include "store/rows/recipe.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::store::recipe {
namespace {

struct ProductNameRow {
  std::string id;
  std::string name;
  std::int64_t price_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("price_cents", r.price_cents);
  }
};

// The one row of a product costed without a usable recipe.
core::ProductCosting without_recipe(std::string_view product_id, std::int64_t price_cents,
                                    std::optional<std::int64_t> rate_bp, bool tax_inclusive) {
  const core::PricedSize only{"", "", price_cents, {}};
  return core::ProductCosting{
      std::string(product_id),
      core::recipe::size_costings(std::span(&only, 1), {}, rate_bp, tax_inclusive), std::nullopt};
}

}  // namespace

StoreResult<std::optional<core::LoadedRecipe>> load_recipe(db::Connection& connection,
                                                           std::string_view id) {
  KELPO_TRY_ASSIGN(auto head, connection.query(kRecipeHead, id).fetch_optional<RecipeHeadRow>());
  if (!head) return std::optional<core::LoadedRecipe>();
  core::LoadedRecipe loaded = std::move(head->recipe);
  KELPO_TRY_ASSIGN(auto sizes,
                   connection.query(kRecipeSizes, loaded.id).fetch_all<RecipeSizeRow>());
  for (RecipeSizeRow& row : sizes) loaded.sizes.push_back(std::move(row.size));
  KELPO_TRY_ASSIGN(auto groups,
                   connection.query(kRecipeGroups, loaded.id).fetch_all<RecipeGroupRow>());
  for (RecipeGroupRow& row : groups) loaded.groups.push_back(std::move(row.group));
  KELPO_TRY_ASSIGN(auto lines,
                   connection.query(kRecipeLines, loaded.id).fetch_all<RecipeLineRow>());
  for (RecipeLineRow& row : lines) loaded.lines.push_back(std::move(row.line));
  KELPO_TRY_ASSIGN(auto cells, connection.query(kRecipeQtys, loaded.id).fetch_all<RecipeQtyRow>());
  for (RecipeQtyRow& cell : cells) {
    loaded.qtys[std::move(cell.line_id)][std::move(cell.size_id)] = cell.qty_milli;
  }
  return std::optional<core::LoadedRecipe>(std::move(loaded));
}

StoreResult<std::vector<std::int64_t>> size_prices(db::Connection& connection,
                                                   std::string_view product_id,
                                                   std::span<const core::LoadedSize> sizes,
                                                   std::int64_t default_cents) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kSizePrices, product_id).fetch_all<SizePriceRow>());
  std::vector<std::int64_t> prices;
  prices.reserve(sizes.size());
  for (const core::LoadedSize& size : sizes) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const SizePriceRow& r) { return r.size_id == size.id; });
    prices.push_back(row == rows.end() ? default_cents : row->price_cents);
  }
  return prices;
}

StoreResult<std::vector<std::string>> sold_out_ingredients(db::Connection& connection) {
  KELPO_TRY_ASSIGN(const core::InventorySettings settings, inventory::settings(connection));
  std::vector<std::string> sold_out;
  if (!settings.enabled) return sold_out;
  KELPO_TRY_ASSIGN(auto ingredients,
                   connection.query(inventory::kIngredientList).fetch_all<IngredientRow>());
  for (IngredientRow& row : ingredients) {
    core::Ingredient& ingredient = row.ingredient;
    if (ingredient.auto86.value_or(settings.auto86) && ingredient.on_hand_milli <= 0) {
      sold_out.push_back(std::move(ingredient.id));
    }
  }
  return sold_out;
}

StoreResult<std::vector<core::RecipeProduct>> products_of_recipe(db::Connection& connection,
                                                                 const core::LoadedRecipe& recipe) {
  KELPO_TRY_ASSIGN(auto rows, connection
                                  .query("SELECT id, name, price_cents FROM product\n"
                                         "         WHERE recipe_id = ? AND archived_at IS NULL"
                                         " ORDER BY name",
                                         recipe.id)
                                  .fetch_all<ProductNameRow>());
  std::vector<core::RecipeProduct> products;
  products.reserve(rows.size());
  for (ProductNameRow& row : rows) {
    KELPO_TRY_ASSIGN(auto prices, size_prices(connection, row.id, recipe.sizes, row.price_cents));
    products.push_back(
        core::RecipeProduct{std::move(row.id), std::move(row.name), std::move(prices)});
  }
  return products;
}

RecipeResult<ProductPriceRow> product_price_and_rate(db::Connection& connection,
                                                     std::string_view product_id) {
  KELPO_TRY_ASSIGN(auto row,
                   connection
                       .query("SELECT p.recipe_id, p.price_cents, t.rate_bp FROM product p\n"
                              "         LEFT JOIN tax_rate t ON t.id = p.tax_rate_id\n"
                              "         WHERE p.id = ? AND p.archived_at IS NULL",
                              product_id)
                       .fetch_optional<ProductPriceRow>());
  if (!row) return std::unexpected(RecipeError::not_found("product"));
  return std::move(*row);
}

RecipeResult<core::ProductCosting> costing(db::Connection& connection,
                                           std::string_view product_id) {
  KELPO_TRY_ASSIGN(ProductPriceRow product, product_price_and_rate(connection, product_id));
  KELPO_TRY_ASSIGN(const bool tax_inclusive, orders::tax_inclusive(connection));

  std::optional<core::LoadedRecipe> recipe;
  if (product.recipe_id) {
    KELPO_TRY_ASSIGN(recipe, load_recipe(connection, *product.recipe_id));
  }
  if (!recipe) {
    return without_recipe(product_id, product.price_cents, product.rate_bp, tax_inclusive);
  }

  KELPO_TRY_ASSIGN(auto prices,
                   size_prices(connection, product_id, recipe->sizes, product.price_cents));
  std::vector<core::PricedSize> priced;
  const std::size_t n = std::min(recipe->sizes.size(), prices.size());
  for (std::size_t i = 0; i < n; ++i) {
    const core::LoadedSize& size = recipe->sizes[i];
    priced.push_back(
        core::PricedSize{size.id, size.name, prices[i], core::recipe::for_size(*recipe, size.id)});
  }
  auto sizes = core::recipe::size_costings(priced, core::recipe::ingredient_costs(*recipe),
                                           product.rate_bp, tax_inclusive);
  KELPO_TRY_ASSIGN(auto products, products_of_recipe(connection, *recipe));
  return core::ProductCosting{std::string(product_id), std::move(sizes),
                              core::recipe::recipe_view(*recipe, std::move(products))};
}

}  // namespace kelpo::store::recipe
