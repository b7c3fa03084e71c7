#pragma once

#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::stations {

// The schema version whose tables the upgrade uses (work areas came with it).
inline constexpr std::int64_t kUpgradeNeedsVersion = 16;

// Turns the routes of older databases (each menu category printing on a set of printers,
// table `category_printer`) into work areas, and gives a set-up restaurant its fallback
// work area "General". Does nothing once any work area exists (archived ones count) or
// while the restaurant is not set up. Appends no event and commits nothing: the caller
// runs it inside a transaction, so a failure part way leaves nothing behind.
StoreResult<void> upgrade(db::WriteTransaction& connection);

}  // namespace kelpo::store::stations
