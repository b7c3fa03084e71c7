#pragma once

#include <optional>

#include "core/json/record.hpp"
#include "core/setup/location.hpp"

namespace kelpo::hub {

// The answer of GET /setup: whether first-run setup has been done, and the restaurant once it
// has (null before).
struct SetupStatus {
  bool completed = false;
  std::optional<core::Location> location;
};

constexpr auto describe(core::json::For<SetupStatus>) {
  using core::json::field;
  return core::json::record<SetupStatus>("SetupStatus", field("completed", &SetupStatus::completed),
                                         field("location", &SetupStatus::location));
}

}  // namespace kelpo::hub
