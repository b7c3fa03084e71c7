// The program as a newer version: the package the update test serves and installs.
#include "app/app_version.hpp"

namespace kelpo::app {

std::string_view app_version() { return "0.1.5"; }

}  // namespace kelpo::app
