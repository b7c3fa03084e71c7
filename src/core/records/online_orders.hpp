#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// Request bodies that answer an online pre-order and switch a plugin.
namespace kelpo::core {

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
