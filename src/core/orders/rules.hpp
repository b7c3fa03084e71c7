#pragma once

#include <cstdint>

#include "core/orders/records.hpp"
#include "core/validation.hpp"

// Shape checks of saving an order and of voiding items or orders. Whether the order is open or
// the table exists is decided later by the store; the lines are checked when the cart prices them.
namespace kelpo::core::orders {

inline constexpr std::int64_t kMaxCovers = 99;
inline constexpr std::size_t kCustomerNameLimit = 80;
inline constexpr std::size_t kCustomerPhoneLimit = 30;
inline constexpr std::size_t kCustomerAddressLimit = 300;
inline constexpr std::size_t kNotesLimit = 300;
inline constexpr std::size_t kVoidReasonLimit = 120;

// Customer texts and notes trimmed, blank ones absent; the table kept for dine-in orders only.
// A dine-in order needs a table, a delivery an address, and every order at least one line.
Validated<OrderInput> validate_order_input(OrderInput input);

// The reason trimmed.
Validated<VoidInput> validate_void_input(VoidInput input);

}  // namespace kelpo::core::orders
