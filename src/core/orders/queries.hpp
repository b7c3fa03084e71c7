#pragma once

#include <cstdint>
#include <optional>

#include "core/json/record.hpp"
#include "core/orders/order_enums.hpp"

// The filter of the orders' listing, read from the query string with `json::read_query` and
// published as the route's query parameters, each member's text its parameter's description.
// Defaults and bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /orders. No limit: 50; kept within 1 to 200.
struct OrderListQuery {
  std::optional<OrderStatus> status;
  std::optional<std::int64_t> limit;

  bool operator==(const OrderListQuery&) const = default;
};

constexpr auto describe(json::For<OrderListQuery>) {
  using json::field;
  return json::record<OrderListQuery>(
      "OrderListQuery", field("status", &OrderListQuery::status),
      field("limit", &OrderListQuery::limit).doc("1-200, default 50."));
}

}  // namespace kelpo::core
