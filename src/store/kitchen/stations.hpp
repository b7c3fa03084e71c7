#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kitchen/routing.hpp"
#include "core/kitchen/stations.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/kitchen/errors.hpp"
#include "store/rows/stations.hpp"
#include "store/store_error.hpp"

// Work areas (stations): where sent lines are prepared and their tickets print. Exactly one
// live station is the fallback, which is always open. Reads take any connection (a plain
// pooled one, or a transaction to see its own changes); writes take the caller's write
// transaction, append their events there and never commit. Nothing is cached: every call reads
// the database, so a station closed on one device routes the next line differently everywhere.
namespace kelpo::store::stations {

// The live stations: the fallback first, then by sort, then by name ignoring ASCII case; each
// with its live printers by printer name (byte order). One query, then one per station.
StoreResult<std::vector<core::Station>> list(db::Connection& connection);

// The stations of `rows`, in the same order, each with its live printers.
StoreResult<std::vector<core::Station>> printer_ids(db::Connection& connection,
                                                    std::vector<StationRow> rows);

// The live station with that id, or none (archived or missing).
StoreResult<std::optional<core::Station>> get(db::Connection& connection, std::string_view id);

// Whether a live station has that id (callers check a `stationId` before storing it).
StoreResult<bool> exists(db::Connection& connection, std::string_view id);

// Inserts an open station last in sort order, with the default ticket ages; no event, no
// printers. Answers the new id.
StoreResult<std::string> create(db::WriteTransaction& tx, std::string_view name, bool is_fallback,
                                core::WhenClosed when_closed, std::int64_t now_ms);

// Replaces the station's printers (a repeated id is stored once). Every id must name a live
// printer, else `no_such_printer` with the first that does not, before anything is written.
StationResult<void> set_printers(db::WriteTransaction& tx, std::string_view station_id,
                                 std::span<const std::string> printer_ids);

// Opens or closes a station, with its audit row (`station.opened` / `station.closed`) and a
// `station.updated` event. Already in that state: nothing is written. Closing the fallback is
// `fallback_station`.
StationResult<core::Station> set_open(db::WriteTransaction& tx, std::string_view staff_id,
                                      std::string_view station_id, bool open, std::int64_t now_ms);

// Where a product's line goes against `stations` (a list from `list`, read once per request):
// the product's own station, else its category's, else the fallback; a product id that names
// no product routes as one without any station.
StoreResult<core::stations::StationRoute> route_for_product(
    db::Connection& connection, std::string_view product_id,
    std::span<const core::Station> stations);

// A new station from a checked body: the fallback when no live station exists yet, else an
// ordinary one; its printers set; `station.created` appended.
StationResult<core::Station> add(db::WriteTransaction& tx, std::string_view staff_id,
                                 const core::StationInput& input, std::int64_t now_ms);

// Applies a checked patch. `isFallback` true moves the flag here and opens this station; the
// former fallback gets its own `station.updated` event. Every update appends `station.updated`.
StationResult<core::Station> update(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::string_view station_id, const core::StationPatch& patch,
                                    std::int64_t now_ms);

// Archives a station that is not the fallback: its categories and products lose it (each
// cleared one gets its `category.updated` / `product.updated` event, so the registers' menus
// follow), its printer links go, and `station.archived` carries only its id.
StationResult<void> archive(db::WriteTransaction& tx, std::string_view staff_id,
                            std::string_view station_id, std::int64_t now_ms);

}  // namespace kelpo::store::stations
