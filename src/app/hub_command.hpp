#pragma once

#include <cstdint>
#include <filesystem>

namespace kelpo::app {

// `kelpo hub`: runs the hub without a window until SIGINT or SIGTERM. Returns the exit status.
int run_hub(const std::filesystem::path& data_dir, std::uint16_t lan_port);

}  // namespace kelpo::app
