#pragma once

#include <filesystem>

namespace kelpo::app {

// The hub's data folder when none is given: $XDG_DATA_HOME/kelpo, else ~/.local/share/kelpo.
std::filesystem::path default_data_dir();

}  // namespace kelpo::app
