#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/order_records.hpp"
#include "core/orders/send_results.hpp"

// What taking a payment and giving money back answer. The payment itself is the order's own
// `Payment` record; these answers only place it beside the order it changed.
namespace kelpo::core {

// One refund, with the method of the payment it gave money back from.
struct Refund {
  std::string id;
  std::string payment_id;
  std::string order_id;
  Method method = Method::Cash;
  std::int64_t amount_cents = 0;
  std::string reason;
  std::optional<std::string> staff_id;
  std::optional<std::string> approved_by;  // the manager whose override allowed it
  std::int64_t created_at = 0;

  bool operator==(const Refund&) const = default;
};

constexpr auto describe(json::For<Refund>) {
  using json::field;
  return json::record<Refund>(
      "Refund", field("id", &Refund::id), field("paymentId", &Refund::payment_id),
      field("orderId", &Refund::order_id), field("method", &Refund::method),
      field("amountCents", &Refund::amount_cents), field("reason", &Refund::reason),
      field("staffId", &Refund::staff_id), field("approvedBy", &Refund::approved_by),
      field("createdAt", &Refund::created_at));
}

// POST /payments/{id}/refunds.
struct RefundResult {
  Refund refund;
  Order order;

  bool operator==(const RefundResult&) const = default;
};

constexpr auto describe(json::For<RefundResult>) {
  using json::field;
  return json::record<RefundResult>("RefundResult", field("refund", &RefundResult::refund),
                                    field("order", &RefundResult::order));
}

// POST /orders/{id}/payments. The lists stay empty unless this payment closed the order (or,
// for `print_errors`, printed something that failed).
struct PaymentResult {
  Order order;
  Payment payment;
  bool closed = false;
  std::vector<std::string> sent_item_ids;
  std::vector<std::string> eighty_sixed;
  std::vector<PrintFailure> print_errors;

  bool operator==(const PaymentResult&) const = default;
};

constexpr auto describe(json::For<PaymentResult>) {
  using json::field;
  return json::record<PaymentResult>(
      "PaymentResult", field("order", &PaymentResult::order),
      field("payment", &PaymentResult::payment),
      field("closed", &PaymentResult::closed).doc("This payment settled the order and closed it."),
      field("sentItemIds", &PaymentResult::sent_item_ids)
          .doc("Lines that went to the kitchen with the closing payment."),
      field("eightySixed", &PaymentResult::eighty_sixed)
          .doc("Products auto-86'd because an ingredient ran out."),
      field("printErrors", &PaymentResult::print_errors)
          .doc("Printers that didn't print (kitchen tickets, receipt, drawer)."));
}

}  // namespace kelpo::core
