#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/order_enums.hpp"

// Request bodies that save and merge orders.
namespace kelpo::core {

// Who an order is for; every member may be missing.
struct Customer {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> address;  // required for delivery

  bool operator==(const Customer&) const = default;
};

constexpr auto describe(json::For<Customer>) {
  using json::field;
  return json::record<Customer>("Customer", field("name", &Customer::name),
                                field("phone", &Customer::phone),
                                field("address", &Customer::address));
}

// A line when saving an order: a cart line, plus the existing line it stands for. In JSON the
// cart line's members stand at the line's own level; the line is read from an object only.
struct OrderLineInput {
  CartLine line;
  std::optional<std::string> item_id;  // none: a new line

  bool operator==(const OrderLineInput&) const = default;
};

constexpr auto describe(json::For<OrderLineInput>) {
  using json::field;
  return json::record<OrderLineInput>(
             "OrderLineInput", json::flatten(&OrderLineInput::line),
             field("itemId", &OrderLineInput::item_id)
                 .doc("Existing line to keep/update; omit for a new line."))
      .object_only()
      .doc("A line when saving an order. `item_id` refers to an existing line.");
}

// POST /orders, PUT /orders/{id}.
struct OrderInput {
  OrderType type = OrderType::Takeout;
  std::optional<std::string> table_id;
  std::optional<std::int64_t> covers;
  Customer customer;
  std::optional<std::string> notes;
  std::vector<OrderLineInput> lines;

  bool operator==(const OrderInput&) const = default;
};

constexpr auto describe(json::For<OrderInput>) {
  using json::field;
  return json::record<OrderInput>(
             "OrderInput", field("type", &OrderInput::type),
             field("tableId", &OrderInput::table_id), field("covers", &OrderInput::covers),
             field("customer", &OrderInput::customer).defaulted(),
             field("notes", &OrderInput::notes), field("lines", &OrderInput::lines))
      .doc("Creates an open order, or replaces an open order's details and unsent lines.");
}

// POST /orders/{id}/merge: the other open order to empty into this one.
struct MergeInput {
  std::string from_order_id;

  bool operator==(const MergeInput&) const = default;
};

constexpr auto describe(json::For<MergeInput>) {
  return json::record<MergeInput>(
             "MergeInput", json::field("fromOrderId", &MergeInput::from_order_id)
                               .doc("The order to empty and close (its table becomes free)."))
      .doc("`POST /orders/{id}/merge`: bring another open order's lines into this one.");
}

// POST /orders/{id}/items/{itemId}/void and POST /orders/{id}/void.
struct VoidInput {
  std::string reason;
  std::optional<bool> was_made;  // none: the inventory settings decide

  bool operator==(const VoidInput&) const = default;
};

constexpr auto describe(json::For<VoidInput>) {
  using json::field;
  return json::record<VoidInput>("VoidInput", field("reason", &VoidInput::reason),
                                 field("wasMade", &VoidInput::was_made)
                                     .doc("Was it already made? Made items count as waste; "
                                          "others return to\nstock. Omit to use "
                                          "`inventory.void_made_default` (required when that\nis "
                                          "\"ask\" and the item was sent to the kitchen)."))
      .doc("Voiding an item or a whole order.");
}

}  // namespace kelpo::core
