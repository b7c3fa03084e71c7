#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/records/cart.hpp"

// Request bodies that save and merge orders.
namespace kelpo::core {

// Who an order is for; every member may be missing.
struct Customer {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> address;  // required for delivery
};

// A line when saving an order: a cart line, plus the existing line it stands for.
struct OrderLineInput {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::string> size_id;
  std::optional<std::vector<OptionPick>> options;  // none: the recipe's default picks
  std::vector<IngredientChange> ingredients;
  std::optional<std::string> notes;
  std::optional<std::string> item_id;  // none: a new line
};

// POST /orders, PUT /orders/{id}.
struct OrderInput {
  OrderType type = OrderType::Takeout;
  std::optional<std::string> table_id;
  std::optional<std::int64_t> covers;
  Customer customer;
  std::optional<std::string> notes;
  std::vector<OrderLineInput> lines;
};

// POST /orders/{id}/merge: the other open order to empty into this one.
struct MergeInput {
  std::string from_order_id;
};

}  // namespace kelpo::core
