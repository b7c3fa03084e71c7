#pragma once

#include "hub/errors/common.hpp"
#include "store/menu/errors.hpp"

// The menu and its products' recipes and pages: each refusal as the API answers it (status, code,
// message, details).
namespace kelpo::hub::error {

// Menu refusals: 404 `not_found` "No such " + the record's noun, 422 `validation_failed` with
// the one unknown reference, 409 `barcode_taken`, `category_not_empty`, `default_tax_rate`,
// `tax_rate_in_use`; store failures are logged 500s.
ApiError map_menu_error(const store::menu::MenuError& error);

// Recipe and product page refusals: 404 `not_found` "No such product" / "No such recipe", 422
// `validation_failed` on `lines` (`unknown_ingredient`), `pricesCents` (`invalid`) or `sizes`
// (`required`, a product to copy without a live size); a wrapped menu refusal as the menu
// conversion answers it; store failures are logged 500s.
ApiError map_product_page_error(const store::recipe::RecipeError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::menu::MenuError> : ConvertedBy<error::map_menu_error> {};
template <>
struct ApiErrorFrom<store::recipe::RecipeError> : ConvertedBy<error::map_product_page_error> {};

}  // namespace kelpo::hub
