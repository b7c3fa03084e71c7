#pragma once

#include "hub/errors/common.hpp"
#include "store/payments/errors.hpp"

// Payments, refunds, discounts and voids: each refusal as the API answers it (status, code,
// message, details).
namespace kelpo::hub::error {

// Payments and refunds: 404 "No such order" / "No such payment", 409 `order_not_open`,
// `item_already_paid` {itemId}, `item_refunded` {itemId}, `overpayment` {balanceCents},
// `refund_too_large` {refundableCents}; 422 `idempotency_key_reused` (the key's stored payment
// or refund is another order's or payment's), `itemIds` `unknown`, `amountCents`
// `out_of_range`, `tenderedCents` `card_mismatch` / `too_low`; store failures 500.
ApiError map_payments_error(const store::payments::PaymentError& error);

// Discounts and voids: 404 "No such order", 409 `order_not_open`, `item_already_paid` {itemId},
// `below_paid`, `order_has_payments`, 422 `lines` `unknown_item`; store failures 500.
ApiError map_adjustments_error(const store::adjustments::AdjustmentError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::payments::PaymentError> : ConvertedBy<error::map_payments_error> {};
template <>
struct ApiErrorFrom<store::adjustments::AdjustmentError>
    : ConvertedBy<error::map_adjustments_error> {};

}  // namespace kelpo::hub
