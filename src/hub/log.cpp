#include "hub/log.hpp"

#include "core/log.hpp"

namespace kelpo::hub {

std::shared_ptr<spdlog::logger> logger() {
  static const std::shared_ptr<spdlog::logger> instance = core::log::logger("kelpo_hub");
  return instance;
}

}  // namespace kelpo::hub
