#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace kelpo::app {

// What `kelpo terminal` runs with. The device token is read from a file (owner-only) rather than
// the command line, where any local user could read it in the process list.
struct TerminalSettings {
  std::string hub_address;  // "10.0.0.5:7420" or "[fe80::1]:7420"
  std::string hub_id;
  std::string fingerprint;  // the pin: the whole fingerprint or its first 16+ characters
  std::filesystem::path device_token_file;
  std::filesystem::path data_dir;  // where the relay's local token is written (relay-token)
};

inline constexpr const char* kRelayTokenFile = "relay-token";

// `kelpo terminal`: runs the loopback relay to the hub until SIGINT or SIGTERM; logs the relay's
// URL, never a token. The local token's file (kRelayTokenFile) lasts while the relay runs and is
// removed at a clean stop. Returns the exit status.
int run_terminal(const TerminalSettings& settings);

// `kelpo terminal --discover`: browses for hubs for `window` and prints them as a JSON array.
int run_discover(std::chrono::milliseconds window, std::ostream& out, std::ostream& err);

}  // namespace kelpo::app
