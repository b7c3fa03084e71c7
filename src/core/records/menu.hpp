#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Request bodies that maintain the menu: categories (also used for ingredient categories),
// tax rates and products. A member typed optional<optional<T>> can be left unchanged (outer
// none), cleared (JSON null: inner none) or set.
namespace kelpo::core {

// POST /categories, POST /ingredient-categories. No colour means the default neutral gray.
struct CategoryInput {
  std::string name;
  std::optional<std::string> color;
};

// PATCH /categories/{id}, PATCH /ingredient-categories/{id}; absent members stay unchanged.
struct CategoryPatch {
  std::optional<std::string> name;
  std::optional<std::string> color;
  std::optional<std::int64_t> sort;
  std::optional<std::optional<std::string>> station_id;  // null: the fallback station
};

// POST /tax-rates.
struct TaxRateNew {
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;
};

// PATCH /tax-rates/{id}.
struct TaxRatePatch {
  std::optional<std::string> name;
  std::optional<std::int64_t> rate_bp;
  std::optional<bool> is_default;
  std::optional<std::int64_t> sort;
};

// POST /products. An absent tax rate means the default one; null means untaxed.
struct ProductInput {
  std::string category_id;
  std::string name;
  std::int64_t price_cents = 0;
  std::optional<std::optional<std::string>> tax_rate_id;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::optional<std::string> description;
};

// PATCH /products/{id}: for the clearable members, null clears and absent keeps.
struct ProductPatch {
  std::optional<std::string> category_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> price_cents;
  std::optional<std::optional<std::string>> tax_rate_id;
  std::optional<std::optional<std::string>> sku;
  std::optional<std::optional<std::string>> barcode;
  std::optional<bool> available;
  std::optional<std::int64_t> sort;
  std::optional<std::optional<std::string>> station_id;  // null: the category's work area
  std::optional<std::optional<std::string>> description;
};

}  // namespace kelpo::core
