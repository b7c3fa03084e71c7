#include "hub/errors/inventory.hpp"

namespace kelpo::hub::error {

ApiError map_inventory_error(const store::inventory::InventoryError& e) {
  using Kind = store::inventory::InventoryError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("ingredient");
    case Kind::in_use:
      return ApiError(409, "ingredient_in_use", "Remove it from recipes first");
    case Kind::unknown_category:
      return field_error("categoryId", "unknown");
    case Kind::category_not_found:
      return no_such("category");
    case Kind::store:
      break;
  }
  return store_failure(e, "stock change failed");
}

}  // namespace kelpo::hub::error
