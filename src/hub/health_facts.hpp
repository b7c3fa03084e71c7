#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/storage_fault.hpp"

namespace kelpo::hub {

// What the health route reports from the store: the latest event number, the hub's stable id and
// the restaurant's name once set up. The id is empty while none is stored (a hub started on a
// full disk before it ever stored one).
struct HealthFacts {
  std::int64_t seq = 0;
  std::string hub_id;
  std::optional<std::string> name;
  // Set when the store could not be read for a fault of its disk: the facts are then the last
  // ones read (none at all before any was).
  std::optional<store::StorageFault> unread;
};

}  // namespace kelpo::hub
