#pragma once

#include <filesystem>
#include <iosfwd>

namespace kelpo::app {

struct AppOptions {
  std::filesystem::path data_dir;
  std::filesystem::path key_file;  // the device token's key, outside the data folder
  bool headless = true;
  std::uint16_t interface_port = 0;  // 0: the system picks
  std::uint16_t lan_port = 7420;
  bool announce = true;
};

// `kelpo`: the app. Boots the role from the role record (hub, terminal relay or none yet), answers
// the app commands and serves the interface; without a native window it runs the headless host and
// prints the interface's address on `out`. Runs until SIGINT or SIGTERM; returns the exit status.
int run_app(const AppOptions& options, char** argv, std::ostream& out);

}  // namespace kelpo::app
