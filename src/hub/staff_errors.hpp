#pragma once

#include "hub/api_error.hpp"
#include "store/staff_changes.hpp"

namespace kelpo::hub::error {

// Staff change refusals: 404 `not_found` "No such staff member", 403 `forbidden` for the owner
// and self rules, 409 `last_owner`, 422 `stationId` `unknown`; store failures are logged 500s.
ApiError map_staff_error(const store::staff::StaffError& error);

}  // namespace kelpo::hub::error
