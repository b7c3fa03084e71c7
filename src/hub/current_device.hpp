#pragma once

#include <string>

#include "hub/http.hpp"

namespace kelpo::hub {

// The paired device calling over the network, as device authentication resolved it. Absent on
// requests of the hub's own interface, which handlers treat as the main POS itself.
struct CurrentDevice {
  std::string id;
  std::string kind;  // "register", "kds", "mobile" or "table"
  // The rest of the device record (name, table, order mode, sightings) joins with the store.
};

}  // namespace kelpo::hub
