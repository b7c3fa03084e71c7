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
// Where the hub does not manage the firewall (every system but Windows), the refusal says so:
// the owner opens the two ports in the system's own firewall.
inline constexpr const char* kFirewallNotManagedOnLinux =
    "kelpo does not change the firewall on Linux: allow TCP port 7420 and UDP port 5353 in the "
    "system's firewall settings.";
inline constexpr const char* kFirewallNotManagedOnMacos =
    "kelpo does not change the firewall on macOS: allow incoming connections for kelpo in the "
    "system's firewall settings.";
inline constexpr const char* kFirewallNotManaged =
    "kelpo does not change the firewall on this system: allow TCP port 7420 and UDP port 5353 "
    "in its firewall settings.";
}  // namespace command_text

}  // namespace kelpo::app
