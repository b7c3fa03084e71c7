#pragma once

#include "core/menu/product_page.hpp"
#include "core/validation.hpp"

namespace kelpo::core::menu {

// The product page: its prices per size, then the product rules on its product part, then the
// recipe rules on its recipe part, as one list. Prices are reported per size (never on
// `priceCents`) and the name once, with the product's limit.
Validated<ProductPageInput> validate_product_page(ProductPageInput input);

}  // namespace kelpo::core::menu
