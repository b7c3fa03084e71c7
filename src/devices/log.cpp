#include "devices/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kelpo::devices {

std::shared_ptr<spdlog::logger> logger() {
  static const std::shared_ptr<spdlog::logger> instance = [] {
    if (auto existing = spdlog::get("kelpo_devices")) return existing;
    return spdlog::stderr_color_mt("kelpo_devices");
  }();
  return instance;
}

}  // namespace kelpo::devices
