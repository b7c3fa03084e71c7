#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/order_records.hpp"
#include "core/payments/records.hpp"
#include "core/payments/results.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/events.hpp"
#include "store/payments/errors.hpp"
#include "store/store_error.hpp"

// Money taken on orders: the payments with the items they covered, and the order sums they move
// (`paid_cents` up by a payment's amount, `tip_cents` up by a tip); what is given back is in
// store/payments/refunds.hpp. Payment and payment item rows are never changed once written.
// Reads run on the connection given (a transaction sees its own writes); writes take the
// caller's write transaction, append their events there and never commit. The open shift is
// the caller's check; every row takes the shift open at its insert.
namespace kelpo::store::payments {

// --- Reads ---------------------------------------------------------------------------------

// The order's payments, oldest first (same millisecond: insertion order), each with its covered
// item ids and refunded sum. A failure of any one payment's items fails the whole read.
StoreResult<std::vector<core::Payment>> payments_of_order(db::Connection& connection,
                                                          std::string_view order_id);

// One payment, or none when no payment has the id.
StoreResult<std::optional<core::Payment>> get_payment(db::Connection& connection,
                                                      std::string_view payment_id);

// The ids of the order's lines that are not voided (sent or not, paid or not), by sort.
StoreResult<std::vector<std::string>> live_item_ids(db::Connection& connection,
                                                    std::string_view order_id);

// --- Taking a payment ----------------------------------------------------------------------

struct TakenPayment {
  core::Payment payment;
  bool replayed = false;  // the key's stored payment; nothing was written
  bool settles = false;   // the amount equals the balance read before the payment
};

// What a payment by amount or of the whole balance will leave, worked out on a read connection
// before the write begins: the payment as it will read back (under an id chosen here), the
// order after it (closed when the payment settles it), and their events' payloads rendered, so
// that the writer's hold need not render them. The writes mark which parts came out as
// forecast (`payment_held`, `order_held`); a part that did not is rendered from what was read
// back, as without a forecast.
struct PaymentForecast {
  core::Payment payment;
  RenderedPayload payment_rendered;
  bool settles = false;
  core::Order order;
  // `order.paid`, for a payment that settles.
  std::optional<RenderedPayload> paid_rendered;
  bool payment_held = false;
  bool order_held = false;
};

// The forecast of `take_payment` (then `close_paid_order` when it settles) at `now_ms`: none
// when the key already took a payment, for a payment that names lines, when the payment would
// be refused, or when a settling payment would send lines still unsent. Reads only.
StoreResult<std::optional<PaymentForecast>> forecast_payment(
    db::Connection& connection, std::string_view order_id, const core::PaymentInput& input,
    std::string_view staff_id, std::optional<std::string_view> idempotency_key,
    std::int64_t now_ms);

// The payment stored under `idempotency_key` (`key_reused` when it is another order's); none
// when the key took none.
PaymentResult<std::optional<core::Payment>> find_payment_replay(db::Connection& connection,
                                                                std::string_view idempotency_key,
                                                                std::string_view order_id);

// Records one tender of a checked input (core::payments::validate_payment) on the open order:
// by items (their live amounts, capped at the balance), by amount, or the whole balance; the
// payment row, its item rows, the order's sums and `order.payment`. With a key already stored
// the stored payment is answered as a replay (`key_reused` when it is another order's) and
// nothing is written. Refusals, in order: the order missing or not open, an item not live on
// it, paid, or paid and refunded in full, an overpayment, a zero amount while money is owed,
// a card tender unequal to amount plus tip, cash below it. Settling the order is the caller's
// next step (`close_paid_order`).
// With a `forecast` for the same request, the payment takes the forecast's id.
PaymentResult<TakenPayment> take_payment(db::WriteTransaction& tx, std::string_view order_id,
                                         const core::PaymentInput& input, std::string_view staff_id,
                                         std::optional<std::string_view> idempotency_key,
                                         std::int64_t now_ms, PaymentForecast* forecast = nullptr);

// Closes the settled order as `paid` at `now_ms` in the shift open now, and appends
// `order.paid` with the closed order and the lines the settlement sent. Refused when the order
// is missing or no longer open (a racing writer closed it).
PaymentResult<core::Order> close_paid_order(db::WriteTransaction& tx, std::string_view order_id,
                                            const std::vector<std::string>& sent_item_ids,
                                            std::string_view staff_id, std::int64_t now_ms,
                                            PaymentForecast* forecast = nullptr);

}  // namespace kelpo::store::payments
