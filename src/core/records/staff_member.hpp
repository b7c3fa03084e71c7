#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/enums.hpp"
#include "core/json/value.hpp"

namespace kelpo::core {

// One staff member as the API and the event log carry it; never the PIN hash or its length.
// Also the signed-in person of a request.
struct Staff {
  std::string id = {};
  std::string name = {};
  Role role = Role::None;
  bool active = false;
  std::optional<std::string> station_id = std::nullopt;
  std::optional<std::string> station_name =
      std::nullopt;  // the work area's name, also when it was archived
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const Staff&) const = default;
};

// The record as an API answer: members in declared order (id, name, role, active, stationId,
// stationName, createdAt, updatedAt), absent values as null.
json::Json staff_answer(const Staff& staff);
// The same members as a stored value (event payloads): members in byte order of their names.
json::Json staff_value(const Staff& staff);

}  // namespace kelpo::core
