#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// Enumerations that the cart and the sales report share with the order and payment records.
// Each one's texts are declared once, in its descriptor beside it.
namespace kelpo::core {

// An ingredient change on a recipe base line: leave it out (remove) or add an extra portion.
enum class Change { Remove, Extra };
constexpr auto describe(json::For<Change>) {
  return json::enumeration<Change>("Change", {"remove", "extra"});
}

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
