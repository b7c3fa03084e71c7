#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/orders/order_records.hpp"
#include "core/payments/records.hpp"
#include "core/payments/results.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/payments/errors.hpp"
#include "store/store_error.hpp"

// Money given back on a payment, and the order sums it moves (`paid_cents` down by a refund's
// amount, `refunded_cents` up by it). Refund rows are never changed once written. Reads run on
// the connection given (a transaction sees its own writes); a refund takes the caller's write
// transaction, appends its event and audit row there and never commits. The open shift is the
// caller's check; every row takes the shift open at its insert.
namespace kelpo::store::payments {

// One refund with its payment's method, or none.
StoreResult<std::optional<core::Refund>> get_refund(db::Connection& connection,
                                                    std::string_view refund_id);

struct RefundDone {
  core::Refund refund;
  core::Order order;  // as it is after the refund (or now, for a replay)
  bool replayed = false;
};

// The refund already stored under `idempotency_key`, with its order as it is now; none when
// the key is new. `key_reused` when the stored refund gave back another payment than
// `payment_id`. Writes nothing: the caller checks it before spending a manager's approval, so
// a repeated request neither uses a token up nor writes a second audit row.
PaymentResult<std::optional<RefundDone>> find_refund_replay(db::Connection& connection,
                                                            std::string_view idempotency_key,
                                                            std::string_view payment_id);

// Gives back a checked amount (none: everything left) of the payment: the refund row in the
// shift open now, the order's `paid_cents` down and `refunded_cents` up, `order.refunded`, and
// the audit row `payment.refunded` naming the approver. The order's status, tip, totals and
// stock stay. `payment_not_found`, or `refund_too_large` with what is left when the amount is
// below 1 or above it. The caller has checked the key with `find_refund_replay` first.
PaymentResult<RefundDone> refund(db::WriteTransaction& tx, std::string_view payment_id,
                                 const core::RefundInput& input, std::string_view staff_id,
                                 std::optional<std::string_view> approved_by,
                                 std::optional<std::string_view> idempotency_key,
                                 std::int64_t now_ms);

}  // namespace kelpo::store::payments
