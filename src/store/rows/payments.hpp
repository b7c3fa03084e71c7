#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"

namespace kelpo::store {

// One payment with its taker's name and the sum of its refunds.
struct PaymentRow {
  std::string id;
  std::string method;  // Method text
  std::int64_t amount_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t tendered_cents = 0;
  std::int64_t change_cents = 0;
  std::optional<std::string> reference;
  std::optional<std::string> staff_id;
  std::optional<std::string> staff_name;
  std::int64_t created_at = 0;
  std::int64_t refunded_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("method", r.method);
    visit("amount_cents", r.amount_cents);
    visit("tip_cents", r.tip_cents);
    visit("tendered_cents", r.tendered_cents);
    visit("change_cents", r.change_cents);
    visit("reference", r.reference);
    visit("staff_id", r.staff_id);
    visit("staff_name", r.staff_name);
    visit("created_at", r.created_at);
    visit("refunded_cents", r.refunded_cents);
  }
};

// One refund with the method of the payment it gave money back from.
struct RefundRow {
  std::string id;
  std::string payment_id;
  std::string order_id;
  std::string method;  // Method text of the payment
  std::int64_t amount_cents = 0;
  std::string reason;
  std::optional<std::string> staff_id;
  std::optional<std::string> approved_by;
  std::int64_t created_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("payment_id", r.payment_id);
    visit("order_id", r.order_id);
    visit("method", r.method);
    visit("amount_cents", r.amount_cents);
    visit("reason", r.reason);
    visit("staff_id", r.staff_id);
    visit("approved_by", r.approved_by);
    visit("created_at", r.created_at);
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
