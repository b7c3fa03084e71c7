#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/orders/order_enums.hpp"

// One row of the orders list (GET /orders), newest first.
namespace kelpo::core {

struct OrderSummary {
  std::string id;
  std::string number;
  OrderType type = OrderType::Takeout;
  OrderStatus status = OrderStatus::Open;
  std::optional<std::string> table_name;
  std::optional<std::string> customer_name;
  std::optional<std::string> staff_name;
  std::int64_t item_count = 0;  // quantities of the live lines
  std::int64_t total_cents = 0;
  std::int64_t created_at = 0;
  std::optional<KitchenStatus> kitchen_status;  // none: nothing was sent
  std::string channel = "pos";
  std::optional<std::int64_t> scheduled_for;

  bool operator==(const OrderSummary&) const = default;
};

constexpr auto describe(json::For<OrderSummary>) {
  using json::field;
  return json::record<OrderSummary>(
      "OrderSummary", field("id", &OrderSummary::id), field("number", &OrderSummary::number),
      field("type", &OrderSummary::type), field("status", &OrderSummary::status),
      field("tableName", &OrderSummary::table_name),
      field("customerName", &OrderSummary::customer_name),
      field("staffName", &OrderSummary::staff_name), field("itemCount", &OrderSummary::item_count),
      field("totalCents", &OrderSummary::total_cents),
      field("createdAt", &OrderSummary::created_at),
      field("kitchenStatus", &OrderSummary::kitchen_status)
          .doc("Progress of what was sent: `ready` when all of it is."),
      field("channel", &OrderSummary::channel).doc("`pos` or `kelpo_online`."),
      field("scheduledFor", &OrderSummary::scheduled_for)
          .doc("When it must be ready (ms); `null` = now."));
}

}  // namespace kelpo::core
