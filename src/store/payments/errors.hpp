#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "store/domain_error.hpp"
#include "store/store_error.hpp"

// Why a payment, refund or adjustment of an order refused or failed; the hub converts them in
// hub/errors/payments.
namespace kelpo::store::payments {

enum class PaymentErrorKind {
  order_not_found,
  order_not_open,
  unknown_item,       // an item id names no live line of the order
  item_already_paid,  // `what()` is the item's id
  item_refunded,      // the item's payment was refunded in full; `what()` is its id
  overpayment,        // `cents()` is the balance
  zero_amount,        // nothing to apply while money is owed
  card_mismatch,      // a card's tender differs from amount plus tip
  tender_too_low,     // cash handed over does not cover amount plus tip
  payment_not_found,
  refund_too_large,  // `cents()` is what is left to refund
  key_reused,        // the idempotency key's stored row belongs to another order/payment
  store,
};

class PaymentError : public DomainError<PaymentErrorKind> {
 public:
  PaymentError(Kind kind, std::string what = {}, std::int64_t cents = 0)
      : DomainError(kind, std::move(what)), cents_(cents) {}
  PaymentError(StoreError error) : DomainError(std::move(error)) {}
  PaymentError(db::Error error) : DomainError(std::move(error)) {}

  std::int64_t cents() const { return cents_; }

 private:
  std::int64_t cents_ = 0;
};

template <class T>
using PaymentResult = std::expected<T, PaymentError>;

}  // namespace kelpo::store::payments

namespace kelpo::store::adjustments {

enum class AdjustmentErrorKind {
  not_found,           // no order has the id
  not_open,            // paid, voided or merged
  unknown_item,        // no live line of this order has the id
  item_already_paid,   // `what()` is the line's id
  below_paid,          // the recomputed total would be below what was paid
  order_has_payments,  // money is still paid on the order
  store,
};
using AdjustmentError = DomainError<AdjustmentErrorKind>;

template <class T>
using AdjustmentResult = std::expected<T, AdjustmentError>;

}  // namespace kelpo::store::adjustments
