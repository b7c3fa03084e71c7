#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/patch.hpp"
#include "core/json/record.hpp"

// Request bodies that maintain the menu: categories (also used for ingredient categories),
// tax rates and products. A `json::Patch` member can be left unchanged (absent), cleared (JSON
// null) or set.
namespace kelpo::core {

// POST /categories, POST /ingredient-categories. No colour means the default neutral gray.
struct CategoryInput {
  std::string name;
  std::optional<std::string> color;

  bool operator==(const CategoryInput&) const = default;
};

constexpr auto describe(json::For<CategoryInput>) {
  using json::field;
  return json::record<CategoryInput>(
      "CategoryInput", field("name", &CategoryInput::name),
      field("color", &CategoryInput::color).doc("Defaults to a neutral gray."));
}

// PATCH /categories/{id}, PATCH /ingredient-categories/{id}; absent members stay unchanged.
struct CategoryPatch {
  std::optional<std::string> name;
  std::optional<std::string> color;
  std::optional<std::int64_t> sort;
  json::Patch<std::string> station_id;  // null: the fallback station

  bool operator==(const CategoryPatch&) const = default;
};

constexpr auto describe(json::For<CategoryPatch>) {
  using json::field;
  return json::record<CategoryPatch>(
      "CategoryPatch", field("name", &CategoryPatch::name), field("color", &CategoryPatch::color),
      field("sort", &CategoryPatch::sort),
      field("stationId", &CategoryPatch::station_id)
          .doc("Menu categories only; `null` = the fallback station."));
}

// POST /tax-rates.
struct TaxRateNew {
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;

  bool operator==(const TaxRateNew&) const = default;
};

constexpr auto describe(json::For<TaxRateNew>) {
  using json::field;
  return json::record<TaxRateNew>("TaxRateNew", field("name", &TaxRateNew::name),
                                  field("rateBp", &TaxRateNew::rate_bp),
                                  field("isDefault", &TaxRateNew::is_default).defaulted());
}

// PATCH /tax-rates/{id}.
struct TaxRatePatch {
  std::optional<std::string> name;
  std::optional<std::int64_t> rate_bp;
  std::optional<bool> is_default;
  std::optional<std::int64_t> sort;

  bool operator==(const TaxRatePatch&) const = default;
};

constexpr auto describe(json::For<TaxRatePatch>) {
  using json::field;
  return json::record<TaxRatePatch>(
      "TaxRatePatch", field("name", &TaxRatePatch::name), field("rateBp", &TaxRatePatch::rate_bp),
      field("isDefault", &TaxRatePatch::is_default)
          .doc("Only `true` is meaningful: makes this the default (unsetting the old one)."),
      field("sort", &TaxRatePatch::sort));
}

// POST /products. An absent tax rate means the default one; null means untaxed.
struct ProductInput {
  std::string category_id;
  std::string name;
  std::int64_t price_cents = 0;
  json::Patch<std::string> tax_rate_id;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::optional<std::string> description;

  bool operator==(const ProductInput&) const = default;
};

constexpr auto describe(json::For<ProductInput>) {
  using json::field;
  return json::record<ProductInput>(
      "ProductInput", field("categoryId", &ProductInput::category_id),
      field("name", &ProductInput::name), field("priceCents", &ProductInput::price_cents),
      field("taxRateId", &ProductInput::tax_rate_id)
          .doc("Omit to use the default tax rate; `null` for untaxed."),
      field("sku", &ProductInput::sku), field("barcode", &ProductInput::barcode),
      field("description", &ProductInput::description).tail_ok());
}

// PATCH /products/{id}: for the clearable members, null clears and absent keeps.
struct ProductPatch {
  std::optional<std::string> category_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> price_cents;
  json::Patch<std::string> tax_rate_id;
  json::Patch<std::string> sku;
  json::Patch<std::string> barcode;
  std::optional<bool> available;
  std::optional<std::int64_t> sort;
  json::Patch<std::string> station_id;  // null: the category's work area
  json::Patch<std::string> description;

  bool operator==(const ProductPatch&) const = default;
};

constexpr auto describe(json::For<ProductPatch>) {
  using json::field;
  return json::record<ProductPatch>(
             "ProductPatch", field("categoryId", &ProductPatch::category_id),
             field("name", &ProductPatch::name), field("priceCents", &ProductPatch::price_cents),
             field("taxRateId", &ProductPatch::tax_rate_id), field("sku", &ProductPatch::sku),
             field("barcode", &ProductPatch::barcode), field("available", &ProductPatch::available),
             field("sort", &ProductPatch::sort),
             field("stationId", &ProductPatch::station_id)
                 .doc("`null` = use the category's work area."),
             field("description", &ProductPatch::description).doc("`null` or blank clears it."))
      .doc("Partial update. For nullable fields, `null` clears and omitting keeps.");
}

}  // namespace kelpo::core
