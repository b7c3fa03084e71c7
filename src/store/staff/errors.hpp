#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a change to a staff member refused or failed; the hub converts it in hub/errors/staff.
namespace kelpo::store::staff {

enum class StaffErrorKind {
  not_found,        // no live member with that id
  owner_only,       // only an owner may change, archive or appoint an owner
  self_deactivate,  // nobody deactivates themselves
  self_remove,      // nobody archives themselves
  last_owner,       // the restaurant would be left without an active owner
  unknown_station,  // the work area names no live station
  store,
};
using StaffError = DomainError<StaffErrorKind>;

template <class T>
using StaffResult = std::expected<T, StaffError>;

}  // namespace kelpo::store::staff
