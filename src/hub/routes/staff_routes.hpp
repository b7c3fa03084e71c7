#pragma once

#include <memory>

#include "hub/router.hpp"
#include "hub/staff_auth.hpp"

// The routes of staff sessions, staff management, manager overrides and the audit log.
namespace kelpo::hub::routes {

using StaffAuthPtr = std::shared_ptr<staff_auth::StaffAuth>;

// GET /staff/directory, POST /sessions, POST /sessions/screen, GET and DELETE /sessions/current.
void add_sessions(RouteTable& table, StaffAuthPtr auth);
// GET and POST /staff, PATCH and DELETE /staff/{id}.
void add_staff(RouteTable& table, StaffAuthPtr auth);
// POST /overrides.
void add_overrides(RouteTable& table, StaffAuthPtr auth);
// GET /audit.
void add_audit(RouteTable& table, StaffAuthPtr auth);

// All of the above, in the order the API document lists them.
inline void add_staff_access(RouteTable& table, const StaffAuthPtr& auth) {
  add_sessions(table, auth);
  add_staff(table, auth);
  add_overrides(table, auth);
  add_audit(table, auth);
}

}  // namespace kelpo::hub::routes
