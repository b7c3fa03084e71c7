#include "hub/errors/online.hpp"

#include <utility>
#include <variant>

#include "core/json/write.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/orders.hpp"

namespace kelpo::hub::error {

ApiError map_plugin_error(const plugins::PluginError& e) {
  using Kind = plugins::PluginError::Kind;
  switch (e.kind()) {
    case Kind::store:
      return map_store_error(*e.store_error());
    case Kind::unsupported:
      return ApiError(409, "plugin_unsupported", "This plugin doesn't do that");
    case Kind::not_connected:
      return ApiError(409, "plugin_not_connected", "This plugin isn't connected to its account");
    case Kind::cloud:
      write_cause_line("plugin cloud error: ", e.detail());
      return ApiError(502, "plugin_cloud_unreachable",
                      "Couldn't reach the plugin's service. Check the internet connection and "
                      "try again");
    case Kind::address_refused: {
      // Not the network's fault: the owner (or a developer switch) gave an address the hub
      // will not send its token to, and trying again cannot help.
      core::json::Json details = core::json::Json::object();
      details["reason"] = e.detail();
      return ApiError(409, "plugin_address_refused",
                      "The service's address was refused: it must be https (plain http only to "
                      "this computer)")
          .with_details(std::move(details));
    }
    case Kind::other:
      break;
  }
  write_cause_line("plugin error: ", e.detail());
  return internal_error();
}

ApiError map_online_order_error(const store::online_orders::OnlineOrderError& e) {
  using Kind = store::online_orders::OnlineOrderError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("online order");
    case Kind::answered: {
      core::json::Json details = core::json::Json::object();
      details["status"] = core::json::to_text(e.status());
      return ApiError(409, "online_order_answered", "Someone already answered this order")
          .with_details(std::move(details));
    }
    case Kind::store:
      break;
  }
  return store_failure(e, "online order change failed");
}

ApiError map_accept_error(const store::online_orders::AcceptError& e) {
  struct Convert {
    ApiError operator()(const store::online_orders::OnlineOrderError& x) const {
      return map_online_order_error(x);
    }
    ApiError operator()(const store::cart::CartError& x) const { return map_cart_error(x); }
    ApiError operator()(const store::orders::OrderError& x) const { return map_orders_error(x); }
    ApiError operator()(const store::orders::SendError& x) const { return map_send_error(x); }
    ApiError operator()(const store::online_orders::PriceChanged& x) const {
      core::json::Json details = core::json::Json::object();
      details["onlineCents"] = x.online_cents;
      details["registerCents"] = x.register_cents;
      return ApiError(409, "online_order_price_changed",
                      "The menu changed: the register's total differs from the guest's")
          .with_details(std::move(details));
    }
    ApiError operator()(const store::online_orders::ImpossibleAmounts& x) const {
      core::json::Json details = core::json::Json::object();
      details["reason"] = x.reason;
      return ApiError(422, "online_order_impossible",
                      "This order's amounts can't be right; reject it and call the guest")
          .with_details(std::move(details));
    }
  };
  return std::visit(Convert{}, e.cause());
}

}  // namespace kelpo::hub::error
