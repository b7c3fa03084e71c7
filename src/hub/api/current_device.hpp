#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hub/api/http.hpp"

namespace kelpo::hub {

// The paired device calling over the network, as device authentication read it (before this
// request's own sighting was recorded). Absent on requests of the hub's own interface, which
// handlers treat as the main POS itself.
struct CurrentDevice {
  std::string id;
  std::string kind;  // "register", "kds", "mobile" or "table" (a stored kind the hub does not
                     // know authenticates as nothing)
  std::string name{};
  std::optional<std::string> paired_by_name{};
  std::optional<std::int64_t> last_seen_at{};
  std::optional<std::string> last_ip{};
  std::int64_t created_at = 0;
  std::optional<std::string> table_id{};
  std::optional<std::string> table_name{};
  std::string order_mode = "confirm";
};

}  // namespace kelpo::hub
