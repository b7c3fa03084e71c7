#pragma once

#include <cstdint>

#include "core/payments/records.hpp"
#include "core/validation.hpp"

// Shape checks of taking a payment and of refunding one. Whether the amount is still owed is
// decided by the store.
namespace kelpo::core::payments {

inline constexpr std::int64_t kMaxAmountCents = 100'000'000;
inline constexpr std::size_t kReferenceLimit = 40;
inline constexpr std::size_t kRefundReasonLimit = 120;

// Pay either an amount or a set of items, never both; the reference trimmed, absent when blank.
Validated<PaymentInput> validate_payment(PaymentInput input);

// The reason trimmed; an absent amount refunds what is left.
Validated<RefundInput> validate_refund(RefundInput input);

}  // namespace kelpo::core::payments
