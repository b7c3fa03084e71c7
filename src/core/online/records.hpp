#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/orders/cart.hpp"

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

// POST /online-orders/{id}/accept. No ready time: right away, or when the guest asked.
struct AcceptOnlineOrder {
  std::optional<std::int64_t> ready_at;  // Unix ms
  bool force = false;                    // accept although the register's total differs

  bool operator==(const AcceptOnlineOrder&) const = default;
};

constexpr auto describe(json::For<AcceptOnlineOrder>) {
  using json::field;
  return json::record<AcceptOnlineOrder>("AcceptOnlineOrder",
                                         field("readyAt", &AcceptOnlineOrder::ready_at),
                                         field("force", &AcceptOnlineOrder::force).defaulted());
}

// POST /online-orders/{id}/reject; the guest sees the reason.
struct RejectOnlineOrder {
  std::string reason;

  bool operator==(const RejectOnlineOrder&) const = default;
};

constexpr auto describe(json::For<RejectOnlineOrder>) {
  return json::record<RejectOnlineOrder>("RejectOnlineOrder",
                                         json::field("reason", &RejectOnlineOrder::reason));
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
