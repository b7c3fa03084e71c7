#pragma once

#include <string>

#include "core/json/json.hpp"

namespace kelpo::app {

// The failure answer of the role, link, discovery and firewall commands: {code, message}, code
// first. `code` is a stable snake_case word the interface decides on.
struct CommandError {
  std::string code;
  std::string message;

  static CommandError make(std::string code, std::string message) {
    return {std::move(code), std::move(message)};
  }
  bool operator==(const CommandError&) const = default;
};

constexpr auto describe(core::json::For<CommandError>) {
  using core::json::field;
  return core::json::record<CommandError>("CommandError", field("code", &CommandError::code),
                                          field("message", &CommandError::message));
}

namespace command_text {
inline constexpr const char* kRoleAlreadySet = "This device already has a role. Unpair it first.";
inline constexpr const char* kNotATerminal = "Only a paired device can be unpaired.";
inline constexpr const char* kFirewallNotChanged = "Windows didn't allow the change.";
}  // namespace command_text

}  // namespace kelpo::app
