#pragma once

#include "core/orders/discount_records.hpp"
#include "core/validation.hpp"

namespace kelpo::core::discount {

// Checks a discount request: the value in range for its kind (0 to 10000 basis points, 0 to
// 100,000,000 cents), then a reason of 1 to 120 characters unless the request removes the
// discount (value 0). Gives the input with its reason trimmed, or every failure.
Validated<DiscountInput> validate_input(DiscountInput input);

}  // namespace kelpo::core::discount
