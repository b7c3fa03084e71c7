#pragma once

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::orders {

// Whether menu prices include tax: the location's flag, false before the first-run setup.
StoreResult<bool> tax_inclusive(db::Connection& connection);

}  // namespace kelpo::store::orders
