#pragma once

#include <cstdint>

#include "core/reports/dashboard.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::sales {

// The day at a glance at `now_ms` in the restaurant's zone, read in one snapshot (a read
// transaction of its own when `connection` is outside one). Today is gathered in full; last
// week's day and the last seven days only by their paid orders' totals, one range of them.
StoreResult<core::Dashboard> dashboard(db::Connection& connection, std::int64_t now_ms);

}  // namespace kelpo::store::sales
