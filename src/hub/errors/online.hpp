#pragma once

#include "hub/errors/common.hpp"
#include "hub/plugins/plugin_error.hpp"
#include "store/online/errors.hpp"

// Online pre-orders and the plugins that bring them: each refusal as the API answers it (status,
// code, message, details).
namespace kelpo::hub::error {

// A plugin operation's failure: 409 `plugin_unsupported`, 409 `plugin_not_connected`, 502
// `plugin_cloud_unreachable` (writing "plugin cloud error: " and the text to standard error),
// 409 `plugin_address_refused` with details {"reason"},
// 500 `internal_error` for any other failure (writing "plugin error: " and the text) and the
// logged 500 of a store failure. No other details.
ApiError map_plugin_error(const plugins::PluginError& error);

// Pre-order answers: 404 `not_found` "No such online order", 409 `online_order_answered` with
// details {"status"}; store failures are logged 500s.
ApiError map_online_order_error(const store::online_orders::OnlineOrderError& error);

// An accept's failure: the pre-order's, the cart's, the order's and the send's as their own
// conversions answer them; a changed price is 409 `online_order_price_changed` with details
// {"onlineCents", "registerCents"}; impossible amounts are 422 `online_order_impossible` with
// details {"reason"}.
ApiError map_accept_error(const store::online_orders::AcceptError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<plugins::PluginError> : ConvertedBy<error::map_plugin_error> {};
template <>
struct ApiErrorFrom<store::online_orders::OnlineOrderError>
    : ConvertedBy<error::map_online_order_error> {};
template <>
struct ApiErrorFrom<store::online_orders::AcceptError> : ConvertedBy<error::map_accept_error> {};

}  // namespace kelpo::hub
