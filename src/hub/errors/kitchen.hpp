#pragma once

#include "hub/errors/common.hpp"
#include "store/kitchen/errors.hpp"

// The kitchen's item status: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Kitchen item status: 422 `itemIds` `not_sent` (whichever id failed); store failures 500.
ApiError map_kitchen_error(const store::kitchen::KitchenError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::kitchen::KitchenError> : ConvertedBy<error::map_kitchen_error> {};

}  // namespace kelpo::hub
