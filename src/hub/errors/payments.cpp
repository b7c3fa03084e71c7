#include "hub/errors/payments.hpp"

#include "hub/errors/orders.hpp"

#include <utility>

#include "core/json/value.hpp"

namespace kelpo::hub::error {

ApiError map_payments_error(const store::payments::PaymentError& e) {
  using Kind = store::payments::PaymentError::Kind;
  core::json::Json details = core::json::Json::object();
  switch (e.kind()) {
    case Kind::order_not_found:
      return no_such("order");
    case Kind::order_not_open:
      return order_not_open();
    case Kind::unknown_item:
      return field_error("itemIds", "unknown");
    case Kind::item_already_paid:
      details["itemId"] = e.what();
      return ApiError(409, "item_already_paid", "That item was already paid")
          .with_details(std::move(details));
    case Kind::item_refunded:
      details["itemId"] = e.what();
      return ApiError(409, "item_refunded",
                      "That item's payment was refunded; take it again by amount")
          .with_details(std::move(details));
    case Kind::overpayment:
      details["balanceCents"] = e.cents();
      return ApiError(409, "overpayment", "The amount is more than what is owed")
          .with_details(std::move(details));
    case Kind::zero_amount:
      return field_error("amountCents", "out_of_range");
    case Kind::card_mismatch:
      return field_error("tenderedCents", "card_mismatch");
    case Kind::tender_too_low:
      return field_error("tenderedCents", "too_low");
    case Kind::payment_not_found:
      return no_such("payment");
    case Kind::refund_too_large:
      details["refundableCents"] = e.cents();
      return ApiError(409, "refund_too_large", "That is more than what is left to refund")
          .with_details(std::move(details));
    case Kind::key_reused:
      // As the idempotency layer and the order routes answer it: one code, one answer.
      return ApiError(422, "idempotency_key_reused",
                      "This Idempotency-Key was already used for a different request");
    case Kind::store:
      break;
  }
  return store_failure(e, "payment failed");
}

ApiError map_adjustments_error(const store::adjustments::AdjustmentError& e) {
  using Kind = store::adjustments::AdjustmentError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return order_not_open();
    case Kind::unknown_item:
      return field_error("lines", "unknown_item");
    case Kind::item_already_paid: {
      core::json::Json details = core::json::Json::object();
      details["itemId"] = e.what();
      return ApiError(409, "item_already_paid", "That item was paid; refund the payment instead")
          .with_details(std::move(details));
    }
    case Kind::below_paid:
      return ApiError(409, "below_paid", "The order total can't go below what was already paid");
    case Kind::order_has_payments:
      return ApiError(409, "order_has_payments", "Refund the payments before voiding the order");
    case Kind::store:
      break;
  }
  return store_failure(e, "order change failed");
}

}  // namespace kelpo::hub::error
