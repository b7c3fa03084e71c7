#pragma once

#include "hub/state.hpp"

namespace kelpo::hub {

// Fills the state's store seams (device lookup, health facts, the disk's condition) from its store. Does nothing
// when the state has no store.
void connect_store_seams(ServerState& state);

}  // namespace kelpo::hub
