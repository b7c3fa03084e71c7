#pragma once

#include <string_view>

#include "core/menu/answers.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One product of the menu, its recipe parts empty and its photo's address filled in `record()`
// (store/menu/menu.cpp) from its id and photo version.
struct ProductRow {
  core::Product product;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.product.id);
    visit("category_id", r.product.category_id);
    visit("name", r.product.name);
    visit("price_cents", r.product.price_cents);
    visit("tax_rate_id", r.product.tax_rate_id);
    visit("sku", r.product.sku);
    visit("barcode", r.product.barcode);
    visit("available", r.product.available);
    visit("sort", r.product.sort);
    visit("station_id", r.product.station_id);
    visit("description", r.product.description);
    visit("photo_version", r.product.photo_version);  // absent when the product has no photo
  }

  core::Product record() &&;
};

// One tax rate.
struct TaxRateRow {
  core::TaxRate rate;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.rate.id);
    visit("name", r.rate.name);
    visit("rate_bp", r.rate.rate_bp);
    visit("is_default", r.rate.is_default);
    visit("sort", r.rate.sort);
  }
};

// One menu category.
struct CategoryRow {
  core::Category category;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.category.id);
    visit("name", r.category.name);
    visit("color", r.category.color);
    visit("sort", r.category.sort);
    visit("station_id", r.category.station_id);
  }
};

namespace menu {

#define KELPO_PRODUCT_SELECT                                                                \
  "SELECT id, category_id, name, price_cents, tax_rate_id, sku, barcode, available, sort, " \
  "station_id, description, photo_version "

// The columns of a product, shared by every product query; the caller adds FROM and WHERE.
inline constexpr std::string_view kProductSelect = KELPO_PRODUCT_SELECT;
// The live menu, by sort and name.
inline constexpr std::string_view kProductList =
    KELPO_PRODUCT_SELECT "FROM product WHERE archived_at IS NULL ORDER BY sort, name";
// One live product: ?1 its id.
inline constexpr std::string_view kProductById =
    KELPO_PRODUCT_SELECT "FROM product WHERE id = ? AND archived_at IS NULL";

#undef KELPO_PRODUCT_SELECT

// The live tax rates, by sort and name.
inline constexpr std::string_view kTaxRateList =
    "SELECT id, name, rate_bp, is_default, sort FROM tax_rate "
    "WHERE archived_at IS NULL ORDER BY sort, name";

// The live categories, by sort and name.
inline constexpr std::string_view kCategoryList =
    "SELECT id, name, color, sort, station_id FROM category WHERE archived_at IS NULL "
    "ORDER BY sort, name";
// One live category: ?1 its id.
inline constexpr std::string_view kCategoryById =
    "SELECT id, name, color, sort, station_id FROM category WHERE id = ? AND archived_at IS NULL";

}  // namespace menu
}  // namespace kelpo::store
