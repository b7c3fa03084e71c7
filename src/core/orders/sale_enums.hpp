#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// How a payment was taken: part of every order's payment record, and of the payment requests and
// the sales reports that count payments by method. Its texts are declared once, in its
// descriptor. (The cart's ingredient `Change` is in core/orders/cart.hpp, with the line it belongs
// to; a cash movement's kind is in core/shifts/records.hpp, with the movement.)
namespace kelpo::core {

// How a payment was taken.
enum class Method { Cash, Card };
constexpr auto describe(json::For<Method>) {
  return json::enumeration<Method>("Method", {"cash", "card"})
      .doc("Card payments are recorded manually in Phase 1 (external terminal).");
}
constexpr StoredStandIn<Method> stored_stand_in(json::For<Method>) {
  return {Method::Cash, "payment method"};
}

}  // namespace kelpo::core
