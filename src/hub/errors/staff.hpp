#pragma once

#include "hub/errors/common.hpp"
#include "store/staff/errors.hpp"

// Staff changes: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Staff change refusals: 404 `not_found` "No such staff member", 403 `forbidden` for the owner
// and self rules, 409 `last_owner`, 422 `stationId` `unknown`; store failures are logged 500s.
ApiError map_staff_error(const store::staff::StaffError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::staff::StaffError> : ConvertedBy<error::map_staff_error> {};

}  // namespace kelpo::hub
