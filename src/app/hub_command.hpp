#pragma once

#include <cstdint>
#include <filesystem>

namespace kelpo::app {

// `kelpo hub`: runs the hub without a window until SIGINT or SIGTERM. Returns the exit status.
// `announce`: whether the hub announces itself by DNS-SD on the network.
int run_hub(const std::filesystem::path& data_dir, std::uint16_t lan_port, bool announce = true);

}  // namespace kelpo::app
