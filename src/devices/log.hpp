#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace kelpo::devices {

// The devices module's logger, "kelpo_devices".
std::shared_ptr<spdlog::logger> logger();

}  // namespace kelpo::devices
