#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_records.hpp"

// What a guest's table tablet sees of its table's open order: the dishes and how far they are,
// never an amount, a payment, a staff member or a customer.
namespace kelpo::core {

struct GuestItem {
  std::string id;
  std::string name;
  std::int64_t quantity = 0;
  std::vector<std::string> modifiers;
  std::optional<std::string> notes;
  bool sent = false;
  std::optional<KitchenStatus> kitchen_status;

  bool operator==(const GuestItem&) const = default;

  static GuestItem from_item(const OrderItem& item);
};

constexpr auto describe(json::For<GuestItem>) {
  using json::field;
  return json::record<GuestItem>(
      "GuestItem", field("id", &GuestItem::id), field("name", &GuestItem::name),
      field("quantity", &GuestItem::quantity),
      field("modifiers", &GuestItem::modifiers).doc("Chosen modifier names."),
      field("notes", &GuestItem::notes),
      field("sent", &GuestItem::sent)
          .doc("`false` while the waiter hasn't sent it to the kitchen yet."),
      field("kitchenStatus", &GuestItem::kitchen_status)
          .doc("Progress once sent: `new` (received), `preparing`, `ready`."));
}

struct GuestOrder {
  std::string id;
  std::string number;
  std::vector<GuestItem> items;
  bool bill_requested = false;
  std::int64_t created_at = 0;

  bool operator==(const GuestOrder&) const = default;

  // The live items in the order's line order; `bill_requested` is whether its bill was printed.
  static GuestOrder from_order(const Order& order, bool bill_requested);
};

constexpr auto describe(json::For<GuestOrder>) {
  using json::field;
  return json::record<GuestOrder>(
      "GuestOrder", field("id", &GuestOrder::id), field("number", &GuestOrder::number),
      field("items", &GuestOrder::items).doc("Not voided, in the order they were added."),
      field("billRequested", &GuestOrder::bill_requested)
          .doc("The bill was printed (the waiter is bringing it)."),
      field("createdAt", &GuestOrder::created_at));
}

// GET /devices/me/order.
struct TableOrder {
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  std::optional<GuestOrder> order;

  bool operator==(const TableOrder&) const = default;
};

constexpr auto describe(json::For<TableOrder>) {
  using json::field;
  return json::record<TableOrder>(
             "TableOrder",
             field("tableId", &TableOrder::table_id)
                 .doc("`null` until a manager binds the tablet to a table."),
             field("tableName", &TableOrder::table_name),
             field("order", &TableOrder::order).doc("The table's open order, if there is one."))
      .doc("`GET /devices/me/order`.");
}

inline GuestItem GuestItem::from_item(const OrderItem& item) {
  GuestItem out;
  out.id = item.id;
  out.name = item.name;
  out.quantity = item.quantity;
  out.notes = item.notes;
  out.sent = item.sent_at.has_value();
  out.kitchen_status = item.kitchen_status;
  for (const auto& modifier : item.modifiers) out.modifiers.push_back(modifier.name);
  return out;
}

inline GuestOrder GuestOrder::from_order(const Order& order, bool bill_requested) {
  GuestOrder out;
  out.id = order.id;
  out.number = order.number;
  out.bill_requested = bill_requested;
  out.created_at = order.created_at;
  for (const auto& item : order.items) {
    if (!item.voided_at) out.items.push_back(GuestItem::from_item(item));
  }
  return out;
}

}  // namespace kelpo::core
