#include "hub/errors/menu.hpp"

namespace kelpo::hub::error {

ApiError map_menu_error(const store::menu::MenuError& e) {
  using Kind = store::menu::MenuError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.noun());
    case Kind::unknown_category:
      return field_error("categoryId", "unknown");
    case Kind::unknown_tax_rate:
      return field_error("taxRateId", "unknown");
    case Kind::unknown_station:
      return field_error("stationId", "unknown");
    case Kind::barcode_taken:
      return ApiError(409, "barcode_taken", "Another product already uses this barcode");
    case Kind::category_not_empty:
      return ApiError(409, "category_not_empty", "Move or remove its products first");
    case Kind::tax_rate_in_use:
      return ApiError(409, "tax_rate_in_use", "Products still use this tax rate");
    case Kind::default_tax_rate:
      return ApiError(409, "default_tax_rate", "Choose another default rate first");
    case Kind::store:
      break;
  }
  return store_failure(e, "menu change failed");
}

ApiError map_product_page_error(const store::recipe::RecipeError& e) {
  using Kind = store::recipe::RecipeError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.what());
    case Kind::ingredient_missing:
      return field_error("lines", "unknown_ingredient");
    case Kind::price_count:
      return field_error("pricesCents", "invalid");
    case Kind::no_sizes:
      return field_error("sizes", "required");
    case Kind::menu:
      if (e.menu()) return map_menu_error(*e.menu());
      break;
    case Kind::store:
      break;
  }
  return store_failure(e, "product page change failed");
}

}  // namespace kelpo::hub::error
