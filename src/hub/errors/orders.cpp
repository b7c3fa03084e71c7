#include "hub/errors/orders.hpp"

#include <string>
#include <utility>

#include "core/json/value.hpp"

namespace kelpo::hub::error {

ApiError order_not_open() { return ApiError(409, "order_not_open", "The order is already closed"); }

ApiError order_has_payments() {
  return ApiError(409, "order_has_payments",
                  "That order already has payments. Charge or refund them first.");
}

ApiError order_has_discount() {
  return ApiError(409, "order_has_discount",
                  "That order has a discount on the whole order. Remove it first.");
}

ApiError map_cart_error(const store::cart::CartError& e) {
  using Kind = store::cart::CartError::Kind;
  switch (e.kind()) {
    case Kind::line_invalid:
      return field_error("lines." + std::to_string(e.index()) + "." + e.field(), e.code());
    case Kind::no_lines:
      return field_error("lines", "required");
    case Kind::store_failure:
      break;
  }
  return store_failure(e, "cart pricing failed");
}

ApiError map_orders_error(const store::orders::OrderError& e) {
  using Kind = store::orders::OrderError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return order_not_open();
    case Kind::unknown_table:
      return field_error("tableId", "unknown");
    case Kind::table_occupied:
      return ApiError(409, "table_occupied", "That table already has an open order");
    case Kind::table_joined:
      return ApiError(409, "table_joined", "That table is joined to another; use that one");
    case Kind::sent_item_missing: {
      core::json::Json details = core::json::Json::object();
      details["itemId"] = e.what();
      return ApiError(409, "sent_item_missing",
                      "Items already sent to the kitchen can only be voided")
          .with_details(std::move(details));
    }
    case Kind::unknown_item:
      return field_error("lines", "unknown_item");
    case Kind::duplicate_item:
      return field_error("lines", "duplicate");
    case Kind::below_paid:
      return ApiError(409, "below_paid", "The order total can't go below what was already paid");
    case Kind::same_order:
      return field_error("fromOrderId", "same_order");
    case Kind::order_has_payments:
      return order_has_payments();
    case Kind::order_has_discount:
      return order_has_discount();
    case Kind::idempotency_key_reused:
      return ApiError(422, "idempotency_key_reused",
                      "This Idempotency-Key was already used for a different request");
    case Kind::key_in_use:
      return ApiError(409, "request_in_progress",
                      "The original request with this Idempotency-Key is still running");
    case Kind::cart:
      if (e.cart()) return map_cart_error(*e.cart());
      break;
    case Kind::store:
      break;
  }
  return store_failure(e, "order change failed");
}

ApiError map_send_error(const store::orders::SendError& e) {
  using Kind = store::orders::SendError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return order_not_open();
    case Kind::nothing_to_send:
      return ApiError(409, "nothing_to_send", "Everything was already sent");
    case Kind::station_closed:
      return ApiError(409, "station_closed",
                      e.what() + ": its work area is closed. Remove it or open the area.");
    case Kind::store:
      break;
  }
  return store_failure(e, "send failed");
}

}  // namespace kelpo::hub::error
