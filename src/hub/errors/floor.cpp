#include "hub/errors/floor.hpp"

#include "hub/errors/orders.hpp"

namespace kelpo::hub::error {

ApiError map_floor_error(const store::floor::FloorError& e) {
  using Kind = store::floor::FloorError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.what());
    case Kind::area_not_empty:
      return ApiError(409, "area_not_empty", "Move or remove its tables first");
    case Kind::table_in_use:
      return ApiError(409, "table_in_use", "The table has an open order");
    case Kind::same_table:
      return field_error("tableId", "same_table");
    case Kind::table_already_joined:
      return ApiError(409, "table_already_joined",
                      "One of the tables is already joined to another; split it first");
    case Kind::table_not_joined:
      return ApiError(409, "table_not_joined", "The table isn't joined to another");
    case Kind::order_not_open:
      return order_not_open();
    case Kind::order_has_payments:
      return order_has_payments();
    case Kind::order_has_discount:
      return order_has_discount();
    case Kind::store:
      break;
  }
  return store_failure(e, "floor change failed");
}

}  // namespace kelpo::hub::error
