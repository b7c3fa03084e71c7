#pragma once

#include <array>
#include <memory>

#include "hub/api/router.hpp"

// Each route file adds its routes, with their access, handlers and API operations, to the table.
namespace kelpo::hub::routes {

// GET /health (getHealth).
void add_health(RouteTable& table);
// GET /openapi.json: the document generated from the route table itself, rebuilt on every call.
void add_openapi_json(RouteTable& table);
// GET /setup (getSetup) and POST /setup (completeSetup): the first-run setup, once.
void add_setup(RouteTable& table);
// GET /staff/directory, POST /sessions, POST /sessions/screen, GET and DELETE /sessions/current.
void add_sessions(RouteTable& table);
// GET and POST /staff, PATCH and DELETE /staff/{id}.
void add_staff(RouteTable& table);
// POST /overrides.
void add_overrides(RouteTable& table);
// GET /audit.
void add_audit(RouteTable& table);
// POST /pair: a new device trades the code on show for its token (public).
void add_pairing(RouteTable& table);
// POST and DELETE /devices/pairing-code, GET /devices, GET /devices/me, PATCH and DELETE
// /devices/{id}.
void add_devices(RouteTable& table);
// POST /devices/me/manager-pin, POST /devices/me/unpair, PATCH /devices/me: a manager at a tablet.
void add_table_devices(RouteTable& table);

// Every route file, in the order the router declares their routes (public ones first).
inline constexpr std::array kRouteFiles{
    &add_health, &add_openapi_json, &add_setup, &add_sessions,
    &add_staff,  &add_overrides,    &add_audit,
    // Devices and pairing.
    &add_pairing, &add_devices, &add_table_devices,
};

// The hub's whole route table.
inline std::shared_ptr<RouteTable> route_table() {
  auto table = std::make_shared<RouteTable>();
  for (const auto add : kRouteFiles) add(*table);
  return table;
}

}  // namespace kelpo::hub::routes
