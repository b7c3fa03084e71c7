#include "store/menu/product_page.hpp"

#include <utility>

#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/json/write.hpp"
#include "core/recipe/copy.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/menu/menu_changes.hpp"
#include "store/menu/recipe_save.hpp"
#include "store/try.hpp"

namespace kelpo::store::recipe {
namespace {

namespace json = core::json;

// A page's optional text as a product change: none clears the column.
json::Patch<std::string> sent_or_null(const std::optional<std::string>& value) {
  return value ? json::Patch<std::string>(*value) : json::Patch<std::string>::null();
}

std::int64_t first_price(const core::ProductPageInput& input) {
  return input.prices_cents.empty() ? 0 : input.prices_cents.front();
}

}  // namespace

StoreResult<std::string> create_own_recipe(db::WriteTransaction& tx, std::string_view name,
                                           std::int64_t now_ms) {
  std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO recipe (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
                     id, name, now_ms, now_ms)
                .execute());
  KELPO_TRY(tx.query("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES (?, ?, '', 0)",
                     core::id::new_id(), id)
                .execute());
  return id;
}

RecipeResult<core::ProductPage> product_page(db::Connection& connection,
                                             std::string_view product_id) {
  KELPO_TRY_ASSIGN(auto product, menu::load_product(connection, product_id));
  if (!product) return std::unexpected(RecipeError::not_found("product"));
  KELPO_TRY_ASSIGN(auto costed, costing(connection, product_id));
  if (!costed.recipe) return std::unexpected(RecipeError::not_found("recipe"));
  const bool tracks = product->tracks_inventory;
  return core::ProductPage{.product = std::move(*product),
                           .recipe = std::move(*costed.recipe),
                           .costing = std::move(costed.sizes),
                           .tracks_inventory = tracks};
}

RecipeResult<core::ProductPage> save_product_page(db::WriteTransaction& tx,
                                                  std::string_view product_id,
                                                  const core::ProductPageInput& input,
                                                  std::string_view staff_id, std::int64_t now_ms) {
  const core::ProductPatch patch{
      .category_id = input.category_id,
      .name = input.name,
      .price_cents = first_price(input),
      .tax_rate_id = input.tax_rate_id,  // absent keeps the product's rate
      .sku = sent_or_null(input.sku),
      .barcode = sent_or_null(input.barcode),
      .available = std::nullopt,
      .sort = std::nullopt,
      .station_id = sent_or_null(input.station_id),
      .description = sent_or_null(input.description),
  };
  KELPO_TRY(menu::update_product(tx, product_id, patch, staff_id, now_ms));

  KELPO_TRY_ASSIGN(auto recipe_id,
                   tx.query("SELECT recipe_id FROM product WHERE id = ?", product_id)
                       .fetch_optional_scalar<std::optional<std::string>>());
  if (!recipe_id || !*recipe_id) return std::unexpected(RecipeError::not_found("recipe"));
  const std::string own = std::move(**recipe_id);

  const core::RecipeInput recipe{.name = input.name,
                                 .sizes = input.sizes,
                                 .lines = input.lines,
                                 .groups = input.groups,
                                 .prep_notes = input.prep_notes};
  KELPO_TRY(save_recipe(tx, own, recipe, staff_id, now_ms));
  KELPO_TRY(assign_recipe(tx, product_id, input.prices_cents, own, staff_id, now_ms));
  return product_page(tx, product_id);
}

RecipeResult<void> assign_recipe(db::WriteTransaction& tx, std::string_view product_id,
                                 std::span<const std::int64_t> prices,
                                 std::optional<std::string_view> recipe_id,
                                 std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY(product_price_and_rate(tx, product_id));
  std::vector<core::LoadedSize> sizes;
  if (recipe_id) {
    KELPO_TRY_ASSIGN(auto loaded, load_recipe(tx, *recipe_id));
    if (!loaded) return std::unexpected(RecipeError::not_found("recipe"));
    sizes = std::move(loaded->sizes);
  }
  if (!prices.empty() && prices.size() != sizes.size()) {
    return std::unexpected(RecipeError::Kind::price_count);
  }
  KELPO_TRY(tx.query("UPDATE product SET recipe_id = ?, updated_at = ? WHERE id = ?", recipe_id,
                     now_ms, product_id)
                .execute());
  KELPO_TRY(tx.query("DELETE FROM product_size_price WHERE product_id = ?", product_id).execute());
  for (std::size_t i = 0; i < sizes.size() && i < prices.size(); ++i) {
    KELPO_TRY(tx.query("INSERT INTO product_size_price (product_id, size_id, price_cents)"
                       " VALUES (?, ?, ?)",
                       product_id, sizes[i].id, prices[i])
                  .execute());
  }
  if (!prices.empty()) {
    KELPO_TRY(
        tx.query("UPDATE product SET price_cents = ? WHERE id = ?", prices.front(), product_id)
            .execute());
  }
  KELPO_TRY_ASSIGN(auto product, menu::load_product(tx, product_id));
  if (product) {
    KELPO_TRY(events::append_change(tx, EventType::ProductUpdated, product_id, staff_id, *product));
  }
  return {};
}

RecipeResult<core::ProductPage> create_product_page(db::WriteTransaction& tx,
                                                    core::ProductPageInput input,
                                                    std::string_view staff_id,
                                                    std::int64_t now_ms) {
  const core::ProductInput product_input{
      .category_id = input.category_id,
      .name = input.name,
      .price_cents = first_price(input),
      .tax_rate_id = input.tax_rate_id,  // absent takes the default rate
      .sku = input.sku,
      .barcode = input.barcode,
      .description = input.description,
  };
  KELPO_TRY_ASSIGN(const auto created, menu::create_product(tx, product_input, staff_id, now_ms));

  // The own recipe's unnamed size becomes the page's first size, so the save keeps that row.
  if (!input.sizes.empty() && created.recipe_id && !input.sizes.front().id) {
    KELPO_TRY_ASSIGN(const auto loaded, load_recipe(tx, *created.recipe_id));
    if (loaded && !loaded->sizes.empty()) input.sizes.front().id = loaded->sizes.front().id;
  }
  return save_product_page(tx, created.id, input, staff_id, now_ms);
}

RecipeResult<core::ProductPage> duplicate_product(db::WriteTransaction& tx,
                                                  std::string_view source_id,
                                                  std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto source, product_page(tx, source_id));
  if (source.recipe.sizes.empty()) return std::unexpected(RecipeError::Kind::no_sizes);

  std::string name = core::recipe::copy_name(source.product.name);
  core::RecipeInput recipe = core::recipe::page_to_input(source.recipe, name);
  core::ProductPageInput copy{
      .name = std::move(name),
      .category_id = source.product.category_id,
      // The copy is taxed as its source is, also when that is untaxed.
      .tax_rate_id = source.product.tax_rate_id
                         ? json::Patch<std::string>(*source.product.tax_rate_id)
                         : json::Patch<std::string>::null(),
      .sku = std::nullopt,
      .barcode = std::nullopt,
      .description = source.product.description,
      .station_id = source.product.station_id,
      .prep_notes = std::move(recipe.prep_notes),
      .sizes = std::move(recipe.sizes),
      .lines = std::move(recipe.lines),
      .groups = std::move(recipe.groups),
      .prices_cents = {},
  };
  for (const core::SizeCosting& size : source.costing)
    copy.prices_cents.push_back(size.price_cents);
  return create_product_page(tx, std::move(copy), staff_id, now_ms);
}

}  // namespace kelpo::store::recipe
