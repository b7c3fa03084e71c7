#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// Enumerations that the payment, shift and sales-report records share. Each one's texts are
// declared once, in its descriptor beside it. (The cart's ingredient `Change` is in
// core/orders/cart.hpp, with the line it belongs to.)
namespace kelpo::core {

// How a payment was taken.
enum class Method { Cash, Card };
constexpr auto describe(json::For<Method>) {
  return json::enumeration<Method>("Method", {"cash", "card"})
      .doc("Card payments are recorded manually in Phase 1 (external terminal).");
}

// Direction of a cash movement into or out of the drawer.
enum class CashKind { In, Out };
constexpr auto describe(json::For<CashKind>) {
  return json::enumeration<CashKind>("CashKind", {"in", "out"});
}
constexpr StoredStandIn<CashKind> stored_stand_in(json::For<CashKind>) {
  return {CashKind::In, "cash movement kind"};
}

}  // namespace kelpo::core
