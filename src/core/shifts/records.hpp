#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/inventory/records.hpp"  // CountLine
#include "core/orders/sale_enums.hpp"

// Request bodies of the cash-drawer shift.
namespace kelpo::core {

// POST /shifts.
struct OpenShiftInput {
  std::int64_t opening_float_cents = 0;

  bool operator==(const OpenShiftInput&) const = default;
};

constexpr auto describe(json::For<OpenShiftInput>) {
  return json::record<OpenShiftInput>(
      "OpenShiftInput", json::field("openingFloatCents", &OpenShiftInput::opening_float_cents));
}

// POST /shifts/{id}/cash-movements.
struct CashMovementInput {
  CashKind kind = CashKind::In;
  std::int64_t amount_cents = 0;
  std::string reason;

  bool operator==(const CashMovementInput&) const = default;
};

constexpr auto describe(json::For<CashMovementInput>) {
  using json::field;
  return json::record<CashMovementInput>("CashMovementInput",
                                         field("kind", &CashMovementInput::kind),
                                         field("amountCents", &CashMovementInput::amount_cents),
                                         field("reason", &CashMovementInput::reason));
}

// POST /shifts/{id}/close, with an optional quick count of ingredients.
struct CloseShiftInput {
  std::int64_t counted_cash_cents = 0;
  std::optional<std::string> notes;
  std::vector<CountLine> ingredient_counts;

  bool operator==(const CloseShiftInput&) const = default;
};

constexpr auto describe(json::For<CloseShiftInput>) {
  using json::field;
  return json::record<CloseShiftInput>(
      "CloseShiftInput", field("countedCashCents", &CloseShiftInput::counted_cash_cents),
      field("notes", &CloseShiftInput::notes),
      field("ingredientCounts", &CloseShiftInput::ingredient_counts).defaulted());
}

}  // namespace kelpo::core
