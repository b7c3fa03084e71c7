#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/menu/records.hpp"
#include "core/validation.hpp"

// Input checks of the menu routes: categories (menu and ingredient categories), tax rates and
// products. Each returns the record normalised (texts trimmed, blank optional texts absent,
// colours lower-cased) or every failure found, in the order of its steps.
namespace kelpo::core::menu {

inline constexpr std::string_view kDefaultColor = "#9ca3af";
inline constexpr std::size_t kCategoryNameLimit = 40;
inline constexpr std::size_t kTaxRateNameLimit = 40;
inline constexpr std::size_t kProductNameLimit = 60;
inline constexpr std::size_t kCodeLimit = 64;
inline constexpr std::size_t kDescriptionLimit = 300;
inline constexpr std::int64_t kMaxRateBp = 10'000;
// One limit for every product price, so that a product made through the product routes can
// always be saved again on its product page.
inline constexpr std::int64_t kMaxPriceCents = 100'000'000;

// The colour trimmed with its ASCII letters lower-cased; pushes `invalid` on `color` unless it
// is "#" and six hexadecimal digits.
std::string normalize_color(FieldErrors& errors, std::string_view color);

// A sku or barcode: absent when absent or blank, else trimmed (`too_long` above 64 characters).
std::optional<std::string> check_code(FieldErrors& errors, std::string_view field,
                                      const std::optional<std::string>& value);

// As check_code, on `description` with a limit of 300 characters.
std::optional<std::string> check_description(FieldErrors& errors,
                                             const std::optional<std::string>& value);

Validated<CategoryInput> validate_category_input(CategoryInput input);
Validated<CategoryPatch> validate_category_patch(CategoryPatch input);
Validated<TaxRateNew> validate_tax_rate_new(TaxRateNew input);
Validated<TaxRatePatch> validate_tax_rate_patch(TaxRatePatch input);
Validated<ProductInput> validate_product_input(ProductInput input);
// In a patch, null or a blank text for sku, barcode or description becomes an explicit clear.
Validated<ProductPatch> validate_product_patch(ProductPatch input);

}  // namespace kelpo::core::menu
