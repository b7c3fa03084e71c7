#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// Where a sent item is in the kitchen: part of an order's items, the kitchen board and the
// floor's table summaries, and kept by the store as text.
namespace kelpo::core {

enum class KitchenStatus { New, Preparing, Ready };
constexpr auto describe(json::For<KitchenStatus>) {
  return json::enumeration<KitchenStatus>("KitchenStatus", {"new", "preparing", "ready"})
      .doc("Where a sent item is in the kitchen.");
}
constexpr StoredStandIn<KitchenStatus> stored_stand_in(json::For<KitchenStatus>) {
  return {KitchenStatus::New, "kitchen status"};
}

}  // namespace kelpo::core
