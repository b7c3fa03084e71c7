#pragma once

#include "hub/errors/common.hpp"
#include "store/orders/errors.hpp"

// Orders, their carts and their kitchen sends: each refusal as the API answers it (status, code,
// message, details).
namespace kelpo::hub::error {

// What an order's state refuses wherever the order is changed (its own routes, the floor's
// joins, payments and voids): 409 `order_not_open`, `order_has_payments` (charge or refund them
// first) and `order_has_discount` (a discount on the whole order).
ApiError order_not_open();
ApiError order_has_payments();
ApiError order_has_discount();

// Cart pricing: a line error is 422 `validation_failed` on "lines.<index>.<field>" with the
// line's code; no lines is `lines` `required`; store failures are logged 500s.
ApiError map_cart_error(const store::cart::CartError& error);

// The orders store: 404 "No such order", 409 `order_not_open`, `table_occupied`, `table_joined`,
// `sent_item_missing` (details `itemId`), `below_paid`,
// `order_has_payments`, `order_has_discount`, `request_in_progress`; 422 `tableId` `unknown`,
// `lines` `unknown_item` or `duplicate`, `fromOrderId` `same_order`, `idempotency_key_reused`;
// a pricing refusal as the cart conversion answers it; store failures are logged 500s.
ApiError map_orders_error(const store::orders::OrderError& error);

// Kitchen send refusals: 404 "No such order", 409 `order_not_open`, `nothing_to_send` and
// `station_closed` (the line's name first); store failures are logged 500s.
ApiError map_send_error(const store::orders::SendError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::cart::CartError> : ConvertedBy<error::map_cart_error> {};
template <>
struct ApiErrorFrom<store::orders::OrderError> : ConvertedBy<error::map_orders_error> {};
template <>
struct ApiErrorFrom<store::orders::SendError> : ConvertedBy<error::map_send_error> {};

}  // namespace kelpo::hub
