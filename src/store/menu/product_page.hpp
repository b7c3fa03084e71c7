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

// The product page: one product with its own recipe, its price per size and the costing, read
// and written as one. The writers run in the caller's write transaction and never begin, commit
// or roll one back; on any failure the caller drops the transaction and nothing remains. Every
// event they append carries `staff_id` and no device.
namespace kelpo::store::recipe {

// A new product's own recipe: named `name`, no notes, one unnamed size. Answers its id.
StoreResult<std::string> create_own_recipe(db::WriteTransaction& tx, std::string_view name,
                                           std::int64_t now_ms);

// The live product's page. Not found ("product") for a missing or archived product, ("recipe")
// for one without a live recipe.
RecipeResult<core::ProductPage> product_page(db::Connection& connection,
                                             std::string_view product_id);

// Writes a checked page over the live product: its fields (no tax rate sent means untaxed),
// then its recipe, then its prices, one per live size by position. Appends "product.updated",
// "recipe.updated", "product.updated" in that order and answers the page as it now reads.
RecipeResult<core::ProductPage> save_product_page(db::WriteTransaction& tx,
                                                  std::string_view product_id,
                                                  const core::ProductPageInput& input,
                                                  std::string_view staff_id, std::int64_t now_ms);

// Points the product at `recipe_id` and replaces its price rows: one per live size of that recipe
// paired by position with `prices`, the first price becoming the product's price; ends with
// "product.updated". price_count when `prices` is not empty and does not fit the live sizes.
RecipeResult<void> assign_recipe(db::WriteTransaction& tx, std::string_view product_id,
                                 std::span<const std::int64_t> prices,
                                 std::optional<std::string_view> recipe_id,
                                 std::string_view staff_id, std::int64_t now_ms);

// A new product from a checked page: created with its own recipe ("product.created"; no tax rate
// sent means untaxed, never the default rate), whose unnamed size becomes the page's first size,
// then saved as a page (three more events).
RecipeResult<core::ProductPage> create_product_page(db::WriteTransaction& tx,
                                                    core::ProductPageInput input,
                                                    std::string_view staff_id, std::int64_t now_ms);

// A copy of the live product under the copy name, with new rows throughout, the same category,
// tax rate, description, work area, recipe and prices, and no sku or barcode. no_sizes when the
// source's recipe has no live size (the copy's page could not be saved by its own editor).
RecipeResult<core::ProductPage> duplicate_product(db::WriteTransaction& tx,
                                                  std::string_view source_id,
                                                  std::string_view staff_id, std::int64_t now_ms);

}  // namespace kelpo::store::recipe
