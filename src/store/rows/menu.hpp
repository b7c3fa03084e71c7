#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"

namespace kelpo::store {

// One product of the menu.
struct ProductRow {
  std::string id;
  std::string category_id;
  std::string name;
  std::int64_t price_cents = 0;
  std::optional<std::string> tax_rate_id;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  bool available = false;
  std::int64_t sort = 0;
  std::optional<std::string> station_id;
  std::optional<std::string> description;
  std::optional<std::int64_t> photo_version;  // absent when the product has no photo

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("category_id", r.category_id);
    visit("name", r.name);
    visit("price_cents", r.price_cents);
    visit("tax_rate_id", r.tax_rate_id);
    visit("sku", r.sku);
    visit("barcode", r.barcode);
    visit("available", r.available);
    visit("sort", r.sort);
    visit("station_id", r.station_id);
    visit("description", r.description);
    visit("photo_version", r.photo_version);
  }
};

// One tax rate.
struct TaxRateRow {
  std::string id;
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;
  std::int64_t sort = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("rate_bp", r.rate_bp);
    visit("is_default", r.is_default);
    visit("sort", r.sort);
  }
};

// One menu category.
struct CategoryRow {
  std::string id;
  std::string name;
  std::string color;
  std::int64_t sort = 0;
  std::optional<std::string> station_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("color", r.color);
    visit("sort", r.sort);
    visit("station_id", r.station_id);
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
