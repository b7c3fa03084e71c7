#pragma once

#include <memory>
#include <utility>

#include "hub/api_error.hpp"
#include "hub/router.hpp"
#include "hub/staff_auth.hpp"

// The routes of staff sessions, staff management, manager overrides and the audit log.
namespace kelpo::hub::routes {

// Null where the hub runs without a store: every staff route then answers 500.
using StaffAuthPtr = std::shared_ptr<staff_auth::StaffAuth>;

// The handler of one staff route: `fn(request, auth)`, or 500 when there is no store.
template <class Fn>
Handler staff_handler(StaffAuthPtr auth, Fn fn) {
  return [auth = std::move(auth), fn](Request& request) -> Response {
    if (!auth) return error::internal_error();
    return fn(request, *auth);
  };
}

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
