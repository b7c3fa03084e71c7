#include "devices/log.hpp"

#include "core/log.hpp"

namespace kelpo::devices {

std::shared_ptr<spdlog::logger> logger() { return core::log::logger("kelpo_devices"); }

}  // namespace kelpo::devices
