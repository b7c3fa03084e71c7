#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"

namespace kelpo::store {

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

// One refund: ?1 its id. A refund whose payment is missing yields no row.
inline constexpr std::string_view kRefundById =
    "SELECT r.id, r.payment_id, r.order_id, p.method, r.amount_cents, r.reason, r.staff_id,\n"
    "       r.approved_by, r.created_at\n"
    "  FROM refund r JOIN payment p ON p.id = r.payment_id WHERE r.id = ?";

}  // namespace payments
}  // namespace kelpo::store
