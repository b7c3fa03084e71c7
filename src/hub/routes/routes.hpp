#pragma once

#include <memory>

#include "hub/router.hpp"
#include "hub/state.hpp"

// Each route file adds its routes, with their handlers and their API operations, to the table.
namespace kelpo::hub::routes {

// GET /health (getHealth).
void add_health(RouteTable& table, std::shared_ptr<const ServerState> state);

// GET /setup (getSetup) and POST /setup (completeSetup): the first-run setup, once.
void add_setup(RouteTable& table, std::shared_ptr<const ServerState> state);

// GET /openapi.json: the document generated from `table` itself, rebuilt on every request.
void add_openapi_json(RouteTable& table, std::weak_ptr<const RouteTable> self);

}  // namespace kelpo::hub::routes
