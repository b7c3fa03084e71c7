#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/role/token_seal.hpp"

namespace kelpo::app::role {

struct HubRole {
  bool operator==(const HubRole&) const = default;
};

// A PC paired with a hub. `device_token` is always the plain token in memory; it is sealed only
// in the file and never handed to the interface.
struct TerminalRole {
  std::string hub_id;
  std::optional<std::string> hub_name;
  std::string address;
  std::string fingerprint;
  std::string device_id;
  std::string device_name;
  std::string device_token;
  bool operator==(const TerminalRole&) const = default;
};

using DeviceRole = std::variant<HubRole, TerminalRole>;

inline constexpr const char* kDeviceFile = "device.json";

// The file text of a role, as `save` writes it (the token as given: sealed by the caller).
std::string device_json(const DeviceRole& role);

// Reads `device.json` in `dir`, writing nothing. Absent with a `kelpo.db` beside it: the hub
// record (which the hub's boot writes once it holds the folder: another hub may run on it).
// Absent otherwise: no role. Any other failure: its text (the JSON reader's message with
// line and column for a damaged record). A sealed token is opened with `seal`.
std::expected<std::optional<DeviceRole>, std::string> load(const std::filesystem::path& dir,
                                                           const TokenSeal& seal);

// Writes `device.json` (0600) through `device.json.tmp`, fsync and rename; a failure leaves the
// previous record untouched. A terminal's token is sealed first.
std::expected<void, std::string> save(const std::filesystem::path& dir, const DeviceRole& role,
                                      const TokenSeal& seal);

// Deletes `device.json`; a missing file counts as deleted.
std::expected<void, std::string> remove(const std::filesystem::path& dir);

}  // namespace kelpo::app::role
