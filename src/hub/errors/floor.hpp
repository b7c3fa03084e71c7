#pragma once

#include "hub/errors/common.hpp"
#include "store/floor/errors.hpp"

// The floor's areas and tables: each refusal as the API answers it (status, code, message,
// details).
namespace kelpo::hub::error {

// The floor: 404 "No such area" / "No such table", 409 `area_not_empty`, `table_in_use`,
// `table_already_joined`, `table_not_joined`, 422 `tableId` `same_table`, and the order
// refusals of a join as the order routes answer them (409 `order_not_open`,
// `order_has_payments`, `order_has_discount`); store failures are logged 500s.
ApiError map_floor_error(const store::floor::FloorError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::floor::FloorError> : ConvertedBy<error::map_floor_error> {};

}  // namespace kelpo::hub
