#pragma once

#include <filesystem>
#include <optional>

#include "hub/state.hpp"

namespace kelpo::hub {

// Fills the state's store seams (device lookup, health facts, the disk's condition, the late
// print records, kept in a file in `data_folder` when there is one) from its store. Does nothing
// when the state has no store.
void connect_store_seams(ServerState& state,
                         const std::optional<std::filesystem::path>& data_folder = std::nullopt);

}  // namespace kelpo::hub
