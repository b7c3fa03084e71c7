#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>

#include "app/shell/native_host.hpp"

namespace kelpo::app {

struct AppOptions {
  std::filesystem::path data_dir;
  std::filesystem::path key_file;   // the device token's key, outside the data folder
  std::filesystem::path log_dir;    // where kelpo.log is kept
  bool headless = false;            // --headless: never a native window
  shell::NativeHostFactory native;  // empty: this build has no native window
  // The headless interface's port: given, that one (0: any, for this start only); none, the one
  // kept in the data folder from an earlier start, or a new one kept there.
  std::optional<std::uint16_t> interface_port;
  std::uint16_t lan_port = 7420;
  bool announce = true;
};

// `kelpo`: the app. Boots the role from the role record (hub, terminal relay or none yet), answers
// the app commands and shows the interface: in a native window when `native` starts one (a display
// is there and --headless was not given), else through the headless host, printing the
// interface's address on `out`. Logs warnings and errors to standard output and to kelpo.log in
// `log_dir`. Runs until SIGINT or SIGTERM, or until the last native window
// closes; returns the exit status.
int run_app(const AppOptions& options, char** argv, std::ostream& out);

}  // namespace kelpo::app
