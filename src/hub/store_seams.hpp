#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "hub/recent_storage_fault.hpp"
#include "hub/state.hpp"

namespace kelpo::hub {

// Fills the state's store seams (device lookup, health facts, the disk's condition, the late
// print records, kept in a file in `data_folder` when there is one) from its store. Does nothing
// when the state has no store. The disk's condition is looked at anew once the last look is
// older than `fault_fresh` (RecentStorageFault); a test that changes the disk between two
// answers asks for every look anew.
void connect_store_seams(ServerState& state,
                         const std::optional<std::filesystem::path>& data_folder = std::nullopt,
                         std::chrono::nanoseconds fault_fresh = RecentStorageFault::kFresh);

}  // namespace kelpo::hub
