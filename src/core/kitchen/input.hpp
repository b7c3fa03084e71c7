#pragma once

#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"

namespace kelpo::core {

// POST /kitchen/items: moves sent order items to one kitchen status.
struct ItemStatusInput {
  std::vector<std::string> item_ids;
  KitchenStatus status = KitchenStatus::New;

  bool operator==(const ItemStatusInput&) const = default;
};

constexpr auto describe(json::For<ItemStatusInput>) {
  using json::field;
  return json::record<ItemStatusInput>("ItemStatusInput",
                                       field("itemIds", &ItemStatusInput::item_ids),
                                       field("status", &ItemStatusInput::status))
      .doc("`POST /kitchen/items`.");
}

}  // namespace kelpo::core
