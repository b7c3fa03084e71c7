#pragma once

#include <memory>

#include "hub/api/router.hpp"

// The hub's whole route table. Each route file (`routes/<name>.cpp`) declares its adder in its own
// header, so a new route file recompiles only itself and the table's source.
namespace kelpo::hub::routes {

// Every route of the hub, the route files' adders called in the router's order (public routes
// first).
std::shared_ptr<RouteTable> route_table();

}  // namespace kelpo::hub::routes
