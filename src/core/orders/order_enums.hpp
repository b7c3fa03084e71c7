#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// An order's type and where it stands: carried by the order records, their requests, the
// listing's filter and the kitchen's tickets, and kept by the store as text. Their texts are
// written once, in their descriptors.
namespace kelpo::core {

enum class OrderType { DineIn, Takeout, Delivery };
constexpr auto describe(json::For<OrderType>) {
  return json::enumeration<OrderType>("OrderType", {"dine_in", "takeout", "delivery"});
}
constexpr StoredStandIn<OrderType> stored_stand_in(json::For<OrderType>) {
  return {OrderType::Takeout, "order type"};
}

enum class OrderStatus { Open, Paid, Voided, Merged };
constexpr auto describe(json::For<OrderStatus>) {
  return json::enumeration<OrderStatus>("OrderStatus", {"open", "paid", "voided", "merged"});
}
constexpr StoredStandIn<OrderStatus> stored_stand_in(json::For<OrderStatus>) {
  return {OrderStatus::Open, "order status"};
}

}  // namespace kelpo::core
