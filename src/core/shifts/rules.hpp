#pragma once

#include <cstdint>

#include "core/shifts/records.hpp"
#include "core/validation.hpp"

// Shape checks of the cash-drawer shift: opening it, moving cash, closing it.
namespace kelpo::core::shifts {

inline constexpr std::int64_t kMaxAmountCents = 100'000'000;
inline constexpr std::size_t kReasonLimit = 120;
inline constexpr std::size_t kNotesLimit = 300;

// The opening float, 0 to 1,000,000.00.
Validated<std::int64_t> validate_open_shift(std::int64_t opening_float_cents);

// The reason trimmed.
Validated<CashMovementInput> validate_cash_movement(CashMovementInput input);

// The notes trimmed, absent when blank. Repeated ingredients are left to the stock count.
Validated<CloseShiftInput> validate_close_shift(CloseShiftInput input);

}  // namespace kelpo::core::shifts
