#include "core/menu/product_page_rules.hpp"

#include <utility>

#include "core/menu/rules.hpp"
#include "core/recipe/rules.hpp"

namespace kelpo::core::menu {
namespace {

// Appends the failures of a sub-check, leaving out those on `skipped_field`.
template <class T>
void merge_errors(FieldErrors& errors, const Validated<T>& result, std::string_view skipped_field) {
  if (result) return;
  for (const auto& e : result.error()) {
    if (e.field != skipped_field) errors.push_back(e);
  }
}

}  // namespace

Validated<ProductPageInput> validate_product_page(ProductPageInput input) {
  FieldErrors errors;
  if (input.prices_cents.size() != input.sizes.size()) {
    validate::push_error(errors, "pricesCents", validate::code::invalid);
  }
  for (std::size_t i = 0; i < input.prices_cents.size(); ++i) {
    validate::check_range(errors, validate::path("pricesCents", i), input.prices_cents[i], 0,
                          kMaxPriceCents);
  }

  auto product = validate_product_input(ProductInput{
      .category_id = input.category_id,
      .name = input.name,
      .price_cents = input.prices_cents.empty() ? 0 : input.prices_cents.front(),
      .tax_rate_id = input.tax_rate_id,
      .sku = std::move(input.sku),
      .barcode = std::move(input.barcode),
      .description = std::move(input.description),
  });
  auto recipe = recipe::validate_recipe_input(RecipeInput{
      .name = input.name,
      .sizes = std::move(input.sizes),
      .lines = std::move(input.lines),
      .groups = std::move(input.groups),
      .prep_notes = std::move(input.prep_notes),
  });
  merge_errors(errors, product, "priceCents");
  merge_errors(errors, recipe, "name");
  if (!errors.empty()) return std::unexpected(std::move(errors));

  input.name = std::move(product->name);
  input.sku = std::move(product->sku);
  input.barcode = std::move(product->barcode);
  input.description = std::move(product->description);
  input.sizes = std::move(recipe->sizes);
  input.lines = std::move(recipe->lines);
  input.groups = std::move(recipe->groups);
  input.prep_notes = std::move(recipe->prep_notes);
  return input;
}

}  // namespace kelpo::core::menu
