#include "hub/errors/staff.hpp"

namespace kelpo::hub::error {

ApiError map_staff_error(const store::staff::StaffError& e) {
  using Kind = store::staff::StaffError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("staff member");
    case Kind::owner_only:
      return ApiError(403, "forbidden", "Only an owner can manage owners");
    case Kind::self_deactivate:
      return ApiError(403, "forbidden", "You can't deactivate yourself");
    case Kind::self_remove:
      return ApiError(403, "forbidden", "You can't remove yourself");
    case Kind::last_owner:
      return ApiError(409, "last_owner", "The restaurant needs at least one active owner");
    case Kind::unknown_station:
      return field_error("stationId", "unknown");
    case Kind::store:
      break;
  }
  return store_failure(e, "staff change failed");
}

}  // namespace kelpo::hub::error
