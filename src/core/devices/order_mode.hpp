#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// What a guest tablet does with an order request: a table device's setting, kept by the store as
// text.
namespace kelpo::core {

enum class OrderMode { Confirm, Kitchen };
constexpr auto describe(json::For<OrderMode>) {
  return json::enumeration<OrderMode>("OrderMode", {"confirm", "kitchen"})
      .doc("What a guest tablet does with an order request.");
}
constexpr StoredStandIn<OrderMode> stored_stand_in(json::For<OrderMode>) {
  return {OrderMode::Confirm, "order mode"};
}

}  // namespace kelpo::core
