#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/inventory.hpp"  // CountLine
#include "core/sale_enums.hpp"

// Request bodies of the cash-drawer shift.
namespace kelpo::core {

// POST /shifts.
struct OpenShiftInput {
  std::int64_t opening_float_cents = 0;
};

// POST /shifts/{id}/cash-movements.
struct CashMovementInput {
  CashKind kind = CashKind::In;
  std::int64_t amount_cents = 0;
  std::string reason;
};

// POST /shifts/{id}/close, with an optional quick count of ingredients.
struct CloseShiftInput {
  std::int64_t counted_cash_cents = 0;
  std::optional<std::string> notes;
  std::vector<CountLine> ingredient_counts;
};

}  // namespace kelpo::core
