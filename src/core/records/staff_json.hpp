#pragma once

#include "core/enums.hpp"
#include "core/json/record.hpp"
#include "core/records/staff.hpp"

// JSON descriptions of the roles and of the body that creates a staff member. A role read
// from a request is one of the five texts; `Role::None` (a damaged stored row) has no text here
// and is never read from a request.
namespace kelpo::core {

constexpr auto describe(json::For<Role>) {
  return json::enumeration<Role>("Role", {"owner", "manager", "cashier", "waiter", "kitchen"});
}

constexpr auto describe(json::For<NewStaffInput>) {
  using json::field;
  return json::record<NewStaffInput>("NewStaffInput",  //
                                     field("name", &NewStaffInput::name),
                                     field("role", &NewStaffInput::role),
                                     field("pin", &NewStaffInput::pin).doc("4-6 digits."),
                                     field("stationId", &NewStaffInput::station_id)
                                         .tail_ok()
                                         .doc("Work area (station) this person works in."));
}

}  // namespace kelpo::core
