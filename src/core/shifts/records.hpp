#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"  // CountLine
#include "core/json/record.hpp"
#include "core/shifts/cash_kind.hpp"

// The cash-drawer shift: its records and the movements of its cash (its X/Z report is in
// core/shifts/report.hpp).
namespace kelpo::core {

// POST /shifts.
struct OpenShiftInput {
  std::int64_t opening_float_cents = 0;

  bool operator==(const OpenShiftInput&) const = default;
};

constexpr auto describe(json::For<OpenShiftInput>) {
  return json::record<OpenShiftInput>(
      "OpenShiftInput", json::field("openingFloatCents", &OpenShiftInput::opening_float_cents)
                            .doc("Cash in the drawer to make change."));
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
             field("ingredientCounts", &CloseShiftInput::ingredient_counts)
                 .defaulted()
                 .doc("Optional end-of-day quick count of key ingredients."))
      .doc("Closing the shift (Z): what was counted in the drawer.");
}

// One shift, open (no `closedAt`) or closed. Names are the staff rows' current names.
struct Shift {
  std::string id;
  std::int64_t number = 0;
  std::optional<std::string> opened_by;
  std::optional<std::string> opened_by_name;
  std::optional<std::string> closed_by;
  std::optional<std::string> closed_by_name;
  std::int64_t opening_float_cents = 0;
  std::optional<std::int64_t> expected_cash_cents;
  std::optional<std::int64_t> counted_cash_cents;
  std::optional<std::string> notes;
  std::int64_t opened_at = 0;
  std::optional<std::int64_t> closed_at;

  bool operator==(const Shift&) const = default;
};

constexpr auto describe(json::For<Shift>) {
  using json::field;
  using S = Shift;
  return json::record<S>(
      "Shift", field("id", &S::id),
      field("number", &S::number).doc("Counts up from 1 per restaurant."),
      field("openedBy", &S::opened_by), field("openedByName", &S::opened_by_name),
      field("closedBy", &S::closed_by), field("closedByName", &S::closed_by_name),
      field("openingFloatCents", &S::opening_float_cents),
      field("expectedCashCents", &S::expected_cash_cents).doc("Set at close (Z)."),
      field("countedCashCents", &S::counted_cash_cents), field("notes", &S::notes),
      field("openedAt", &S::opened_at), field("closedAt", &S::closed_at));
}

// Cash put into or taken out of the drawer; it names who moved it, not their id.
struct CashMovement {
  std::string id;
  CashKind kind = CashKind::In;
  std::int64_t amount_cents = 0;
  std::string reason;
  std::optional<std::string> staff_name;
  std::int64_t created_at = 0;

  bool operator==(const CashMovement&) const = default;
};

constexpr auto describe(json::For<CashMovement>) {
  using json::field;
  using M = CashMovement;
  return json::record<M>("CashMovement", field("id", &M::id), field("kind", &M::kind),
                         field("amountCents", &M::amount_cents), field("reason", &M::reason),
                         field("staffName", &M::staff_name), field("createdAt", &M::created_at));
}

// GET /shifts/current: no open shift is `shift` null with no movements.
struct CurrentShift {
  std::optional<Shift> shift;
  std::vector<CashMovement> movements;
};

constexpr auto describe(json::For<CurrentShift>) {
  using json::field;
  return json::record<CurrentShift>(
      "CurrentShift", field("shift", &CurrentShift::shift).doc("`null` when no shift is open."),
      field("movements", &CurrentShift::movements));
}

// The payload of `shift.cash_movement`.
struct CashMovementEvent {
  std::string shift_id;
  CashMovement movement;
};

constexpr auto describe(json::For<CashMovementEvent>) {
  using json::field;
  return json::record<CashMovementEvent>("CashMovementEvent",
                                         field("shiftId", &CashMovementEvent::shift_id),
                                         field("movement", &CashMovementEvent::movement));
}

}  // namespace kelpo::core
