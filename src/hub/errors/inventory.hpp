#pragma once

#include "hub/errors/common.hpp"
#include "store/inventory/errors.hpp"

// Stock: ingredients and their categories: each refusal as the API answers it (status, code,
// message, details).
namespace kelpo::hub::error {

// Stock: 404 "No such ingredient" / "No such category", 409 `ingredient_in_use`, 422
// `categoryId` `unknown`; store failures are logged 500s.
ApiError map_inventory_error(const store::inventory::InventoryError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::inventory::InventoryError> : ConvertedBy<error::map_inventory_error> {};

}  // namespace kelpo::hub
