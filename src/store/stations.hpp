#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/kitchen/stations.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// Reading the kitchen's work areas: the list every menu answer carries, each area's printers,
// and the check a body's `stationId` passes. Each runs on the connection (or transaction) it is
// given and writes nothing.
namespace kelpo::store::stations {

// The live work areas, the fallback first, then by sort and by name without regard to ASCII
// case, each with its live printers (`printer_ids`). A stored `when_closed` other than "hide"
// reads as reroute.
StoreResult<std::vector<core::Station>> list(db::Connection& connection);

// The ids of the live printers of a work area, by printer name.
StoreResult<std::vector<std::string>> printer_ids(db::Connection& connection,
                                                  std::string_view station_id);

// Whether a live work area has exactly this id (a blank id names none).
StoreResult<bool> exists(db::Connection& connection, std::string_view station_id);

}  // namespace kelpo::store::stations
