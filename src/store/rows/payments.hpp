#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/orders/order_records.hpp"
#include "core/orders/sale_enums.hpp"
#include "core/payments/results.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One payment with its taker's name and the sum of its refunds, without the lines it covered.
// The row reads into the payment record; its method comes as text and becomes the record's value
// in `record()`.
struct PaymentRow {
  core::Payment payment;
  std::string method;  // Method text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.payment.id);
    visit("method", r.method);
    visit("amount_cents", r.payment.amount_cents);
    visit("tip_cents", r.payment.tip_cents);
    visit("tendered_cents", r.payment.tendered_cents);
    visit("change_cents", r.payment.change_cents);
    visit("reference", r.payment.reference);
    visit("staff_id", r.payment.staff_id);
    visit("staff_name", r.payment.staff_name);
    visit("created_at", r.payment.created_at);
    visit("refunded_cents", r.payment.refunded_cents);
  }

  // The payment, no lines named yet.
  core::Payment record() && {
    payment.method = core::read_stored<core::Method>(method);
    return std::move(payment);
  }
};

// One refund with the method of the payment it gave money back from; the method comes as text.
struct RefundRow {
  core::Refund refund;
  std::string method;  // Method text of the payment

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.refund.id);
    visit("payment_id", r.refund.payment_id);
    visit("order_id", r.refund.order_id);
    visit("method", r.method);
    visit("amount_cents", r.refund.amount_cents);
    visit("reason", r.refund.reason);
    visit("staff_id", r.refund.staff_id);
    visit("approved_by", r.refund.approved_by);
    visit("created_at", r.refund.created_at);
  }

  core::Refund record() && {
    refund.method = core::read_stored<core::Method>(method);
    return std::move(refund);
  }
};

namespace payments {

// The payment select without its condition; each read appends its WHERE. The refunded sum is
// computed at every read and stored nowhere.
inline constexpr std::string_view kPaymentSelect =
    "SELECT p.id, p.method, p.amount_cents, p.tip_cents, p.tendered_cents,\n"
    "       p.change_cents, p.reference, p.staff_id, s.name AS staff_name,\n"
    "       p.created_at,\n"
    "       (SELECT COALESCE(SUM(r.amount_cents), 0) FROM refund r\n"
    "         WHERE r.payment_id = p.id) AS refunded_cents\n"
    "  FROM payment p LEFT JOIN staff s ON s.id = p.staff_id\n";

// One refund: ?1 its id. A refund whose payment is missing yields no row.
inline constexpr std::string_view kRefundById =
    "SELECT r.id, r.payment_id, r.order_id, p.method, r.amount_cents, r.reason, r.staff_id,\n"
    "       r.approved_by, r.created_at\n"
    "  FROM refund r JOIN payment p ON p.id = r.payment_id WHERE r.id = ?";

}  // namespace payments
}  // namespace kelpo::store
