#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace kelpo::hub {

// The hub module's logger, "kelpo_hub". Never give it a token, PIN, hash or code.
std::shared_ptr<spdlog::logger> logger();

}  // namespace kelpo::hub
