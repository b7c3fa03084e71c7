#pragma once

#include <cstdint>
#include <string_view>

#include "core/payments/records.hpp"
#include "core/validation.hpp"

// Shape checks of taking a payment and of refunding one. Whether the amount is still owed is
// decided by the store.
namespace kelpo::core::payments {

inline constexpr std::int64_t kMaxAmountCents = 100'000'000;
inline constexpr std::size_t kReferenceLimit = 40;
inline constexpr std::size_t kRefundReasonLimit = 120;
// The shortest card number; a reference holding this many digits in a row could be one.
inline constexpr std::size_t kCardNumberMinDigits = 13;

// Whether the text holds a run of at least 13 digits, counting digits joined by single spaces
// or hyphens ("4111 1111 1111 1111") as one run: a full card number must never be stored.
bool holds_card_number(std::string_view text);

// Pay either an amount or a set of items, never both; the reference trimmed, absent when blank,
// and `invalid` when it holds what could be a full card number.
Validated<PaymentInput> validate_payment(PaymentInput input);

// The reason trimmed; an absent amount refunds what is left.
Validated<RefundInput> validate_refund(RefundInput input);

}  // namespace kelpo::core::payments
