#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// The headless interface's port, chosen once and kept in `interface.json` beside the role record,
// so the page's address, and with it the browser's storage for that address (the staff session,
// the drafts, the marks), outlives a restart of the app. Any thread; no shared state.
namespace kelpo::app {

inline constexpr const char* kInterfaceFile = "interface.json";

// The port kept in `dir`, or none when there is no record or it cannot be read: a damaged record
// only costs the page its address, since a new port is then chosen and kept.
std::optional<std::uint16_t> remembered_interface_port(const std::filesystem::path& dir);

// Keeps `port` in `dir`, through a temporary file and a rename.
std::expected<void, std::string> remember_interface_port(const std::filesystem::path& dir,
                                                         std::uint16_t port);

}  // namespace kelpo::app
