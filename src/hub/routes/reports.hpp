#pragma once

#include "hub/api/router.hpp"

namespace kelpo::hub::routes {

// Adds the reports routes to the table, each with its access, handler and API operation.
// `route_table()` calls it in its place in the hub's order.
void add_reports(RouteTable& table);

}  // namespace kelpo::hub::routes
