#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/records.hpp"

// Online pre-order lines, the request bodies that answer a pre-order, and the plugin switch.
namespace kelpo::core {

// One line of an online pre-order: the register's cart line, its members at the line's own
// level, plus the dish's name as the storefront showed it. Object form only: the cart line's
// members are set aside while the object is read and taken in once it has closed.
struct OnlineLine {
  CartLine line;
  std::optional<std::string> name;

  bool operator==(const OnlineLine&) const = default;
};

constexpr auto describe(json::For<OnlineLine>) {
  return json::record<OnlineLine>("OnlineLine", json::flatten(&OnlineLine::line),
                                  json::field("name", &OnlineLine::name))
      .object_only()
      .doc(
          "One line as the guest ordered it: the register's cart line plus the\n"
          "dish's name as the storefront showed it.");
}

// Where a pre-order stands. Only `pending` may be accepted or rejected; the other three are
// final.
enum class OnlineOrderStatus { pending, accepted, rejected, cancelled };

constexpr auto describe(json::For<OnlineOrderStatus>) {
  return json::enumeration<OnlineOrderStatus>("OnlineOrderStatus",
                                              {"pending", "accepted", "rejected", "cancelled"});
}

// One pre-order as the registers see it. Every member is always written; `customer.address` is
// always null (pre-orders are picked up).
struct OnlineOrder {
  std::string id;  // the service's id; also the idempotency key of the order it becomes
  std::int64_t number = 0;
  OnlineOrderStatus status = OnlineOrderStatus::pending;
  Customer customer;
  std::string customer_email;
  std::optional<std::int64_t> pickup_at;  // Unix ms; none = as soon as possible
  std::optional<std::string> notes;
  std::vector<OnlineLine> lines;
  std::int64_t total_cents = 0;
  std::optional<std::string> order_id;
  std::optional<std::int64_t> ready_at;
  std::optional<std::string> reject_reason;
  std::int64_t placed_at = 0;
  std::int64_t received_at = 0;

  bool operator==(const OnlineOrder&) const = default;
};

constexpr auto describe(json::For<OnlineOrder>) {
  using json::field;
  return json::record<OnlineOrder>(
      "OnlineOrder", field("id", &OnlineOrder::id).doc("The cloud's id."),
      field("number", &OnlineOrder::number), field("status", &OnlineOrder::status),
      field("customer", &OnlineOrder::customer),
      field("customerEmail", &OnlineOrder::customer_email),
      field("pickupAt", &OnlineOrder::pickup_at).doc("ms; `null` = as soon as possible."),
      field("notes", &OnlineOrder::notes), field("lines", &OnlineOrder::lines),
      field("totalCents", &OnlineOrder::total_cents).doc("As the guest saw it."),
      field("orderId", &OnlineOrder::order_id).doc("The register order, once accepted."),
      field("readyAt", &OnlineOrder::ready_at), field("rejectReason", &OnlineOrder::reject_reason),
      field("placedAt", &OnlineOrder::placed_at), field("receivedAt", &OnlineOrder::received_at));
}

// GET /online-orders: every pending pre-order, oldest first, then the others received in the
// last day, newest first.
struct OnlineOrders {
  bool enabled = false;  // the online-ordering plugin is on, so the registers show the screen
  std::vector<OnlineOrder> orders;

  bool operator==(const OnlineOrders&) const = default;
};

constexpr auto describe(json::For<OnlineOrders>) {
  using json::field;
  return json::record<OnlineOrders>(
             "OnlineOrders",
             field("enabled", &OnlineOrders::enabled)
                 .doc("Kelpo Online is turned on (the POS shows the screen)."),
             field("orders", &OnlineOrders::orders))
      .doc("The Pedidos en línea screen.");
}

// POST /online-orders/{id}/accept. No ready time: right away, or when the guest asked.
struct AcceptOnlineOrder {
  std::optional<std::int64_t> ready_at;  // Unix ms
  bool force = false;                    // accept although the register's total differs

  bool operator==(const AcceptOnlineOrder&) const = default;
};

constexpr auto describe(json::For<AcceptOnlineOrder>) {
  using json::field;
  return json::record<AcceptOnlineOrder>("AcceptOnlineOrder",
                                         field("readyAt", &AcceptOnlineOrder::ready_at)
                                             .doc("When it'll be ready (ms); `null` = right away / "
                                                  "at the guest's time."),
                                         field("force", &AcceptOnlineOrder::force)
                                             .defaulted()
                                             .doc("Accept even though the register's total "
                                                  "differs from the guest's."));
}

// POST /online-orders/{id}/reject; the guest sees the reason.
struct RejectOnlineOrder {
  std::string reason;

  bool operator==(const RejectOnlineOrder&) const = default;
};

constexpr auto describe(json::For<RejectOnlineOrder>) {
  return json::record<RejectOnlineOrder>(
      "RejectOnlineOrder",
      json::field("reason", &RejectOnlineOrder::reason).doc("The guest sees it."));
}

// PATCH /plugins/{id}: turns a plugin on or off.
struct UpdatePluginInput {
  bool enabled = false;

  bool operator==(const UpdatePluginInput&) const = default;
};

constexpr auto describe(json::For<UpdatePluginInput>) {
  return json::record<UpdatePluginInput>("UpdatePluginInput",
                                         json::field("enabled", &UpdatePluginInput::enabled));
}

}  // namespace kelpo::core
