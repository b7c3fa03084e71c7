#include "store/payments/refunds.hpp"

#include <string>
#include <utility>

#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/stored_enum.hpp"
#include "store/audit.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/orders/order_read.hpp"
#include "store/payments/payments.hpp"
#include "store/rows/payments.hpp"
#include "store/try.hpp"

namespace kelpo::store::payments {
namespace {

using core::json::Json;
using Kind = PaymentError::Kind;

// The payload of `order.refunded` and what its audit row carries, written by their records.
struct OrderRefunded {
  core::Order order;
  core::Refund refund;
};
constexpr auto describe(core::json::For<OrderRefunded>) {
  using core::json::field;
  return core::json::record<OrderRefunded>("OrderRefunded", field("order", &OrderRefunded::order),
                                           field("refund", &OrderRefunded::refund));
}

struct RefundDetails {
  std::int64_t amount_cents = 0;
  std::string number;
  std::string payment_id;
  std::string reason;
};
constexpr auto describe(core::json::For<RefundDetails>) {
  using core::json::field;
  using R = RefundDetails;
  return core::json::record<R>("RefundDetails", field("amountCents", &R::amount_cents),
                               field("number", &R::number), field("paymentId", &R::payment_id),
                               field("reason", &R::reason));
}

}  // namespace

StoreResult<std::optional<core::Refund>> get_refund(db::Connection& connection,
                                                    std::string_view refund_id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kRefundById, refund_id).fetch_optional<RefundRow>());
  if (!row) return std::nullopt;
  return std::move(*row).record();
}

PaymentResult<std::optional<RefundDone>> find_refund_replay(db::Connection& connection,
                                                            std::string_view idempotency_key,
                                                            std::string_view payment_id) {
  KELPO_TRY_ASSIGN(
      const auto id,
      connection.query("SELECT id FROM refund WHERE idempotency_key = ?", idempotency_key)
          .fetch_optional_scalar<std::string>());
  if (!id) return std::nullopt;
  KELPO_TRY_ASSIGN(auto stored, get_refund(connection, *id));
  if (!stored) core::fault("refund found by its key reads");
  if (stored->payment_id != payment_id) return std::unexpected(PaymentError(Kind::key_reused));
  KELPO_TRY_ASSIGN(auto order, orders::load_known_order(connection, stored->order_id));
  return RefundDone{.refund = std::move(*stored), .order = std::move(order), .replayed = true};
}

PaymentResult<RefundDone> refund(db::WriteTransaction& tx, std::string_view payment_id,
                                 const core::RefundInput& input, std::string_view staff_id,
                                 std::optional<std::string_view> approved_by,
                                 std::optional<std::string_view> idempotency_key,
                                 std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto payment, get_payment(tx, payment_id));
  if (!payment) return std::unexpected(PaymentError(Kind::payment_not_found));
  KELPO_TRY_ASSIGN(const std::string order_id,
                   tx.query("SELECT order_id FROM payment WHERE id = ?", payment_id)
                       .fetch_scalar<std::string>());
  // The tip is never given back: only the amount applied to the order is refundable.
  const std::int64_t refundable = payment->amount_cents - payment->refunded_cents;
  const std::int64_t amount = input.amount_cents.value_or(refundable);
  if (amount < 1 || amount > refundable) {
    return std::unexpected(PaymentError(Kind::refund_too_large, {}, refundable));
  }

  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO refund (id, payment_id, order_id, amount_cents, reason,\n"
                     "    staff_id, approved_by, idempotency_key, created_at, shift_id)\n"
                     "  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
                     "          (SELECT id FROM shift WHERE closed_at IS NULL))",
                     id, payment_id, order_id, amount, input.reason, staff_id, approved_by,
                     idempotency_key, now_ms)
                .execute());
  KELPO_TRY(tx.query("UPDATE orders SET paid_cents = paid_cents - ?,\n"
                     "    refunded_cents = refunded_cents + ?, updated_at = ? WHERE id = ?",
                     amount, amount, now_ms, order_id)
                .execute());

  KELPO_TRY_ASSIGN(auto stored, get_refund(tx, id));
  if (!stored) core::fault("refund written in this transaction reads");
  KELPO_TRY_ASSIGN(auto order, orders::load_known_order(tx, order_id));
  KELPO_TRY(events::append(tx, {.type = EventType::OrderRefunded,
                                .entity_id = order_id,
                                .payload = core::json::to_json(OrderRefunded{order, *stored}),
                                .staff_id = staff_id}));
  const RefundDetails details{.amount_cents = amount,
                              .number = order.number,
                              .payment_id = std::string(payment_id),
                              .reason = input.reason};
  KELPO_TRY(audit::record(tx,
                          {.action = "payment.refunded",
                           .staff_id = staff_id,
                           .approved_by = approved_by,
                           .entity = "order",
                           .entity_id = order_id,
                           .details = core::json::to_json(details)},
                          now_ms));
  return RefundDone{.refund = std::move(*stored), .order = std::move(order)};
}

}  // namespace kelpo::store::payments
