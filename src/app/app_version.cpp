#include "app/app_version.hpp"

namespace kelpo::app {

std::string_view app_version() { return KELPO_VERSION; }

}  // namespace kelpo::app
