#include "core/shifts/rules.hpp"

#include <algorithm>
#include <utility>

namespace kelpo::core::shifts {

Validated<std::int64_t> validate_open_shift(std::int64_t opening_float_cents) {
  FieldErrors errors;
  validate::check_range(errors, "openingFloatCents", opening_float_cents, 0, kMaxAmountCents);
  return validate::finish(std::move(errors), opening_float_cents);
}

Validated<CashMovementInput> validate_cash_movement(CashMovementInput input) {
  FieldErrors errors;
  validate::check_range(errors, "amountCents", input.amount_cents, 1, kMaxAmountCents);
  input.reason = validate::required_text(errors, "reason", input.reason, kReasonLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<CloseShiftInput> validate_close_shift(CloseShiftInput input) {
  FieldErrors errors;
  validate::check_range(errors, "countedCashCents", input.counted_cash_cents, 0, kMaxAmountCents);
  input.notes = validate::optional_text(errors, "notes", input.notes, kNotesLimit);
  const bool negative_count = std::ranges::any_of(
      input.ingredient_counts, [](const CountLine& c) { return c.counted_milli < 0; });
  if (negative_count) {
    validate::push_error(errors, "ingredientCounts", validate::code::out_of_range);
  }
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::shifts
