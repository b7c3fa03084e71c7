#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/floor/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/floor/errors.hpp"
#include "store/store_error.hpp"

// The floor: areas, their dining tables, which table holds which open order, and tables joined
// to seat one party. Rows are archived, never deleted, and every read sees live rows only.
// Reads take any connection; a read of several statements (the plan) should be given a read
// transaction so that it sees one snapshot. Writes take the caller's write transaction, append
// their events there and never commit.
namespace kelpo::store::floor {

// The live areas by sort then name, and every live table (one flat list, by sort then name
// across areas) with its open order, bill mark and kitchen progress.
StoreResult<core::Floor> plan(db::Connection& connection);

// The live table with that id exactly as the plan shows it, or none.
StoreResult<std::optional<core::Table>> table(db::Connection& connection, std::string_view id);

// A live area has that id, else not found ("area").
FloorResult<void> require_area(db::Connection& connection, std::string_view id);

// Whether a live table has that id (joined or not, with or without an order).
StoreResult<bool> table_exists(db::Connection& connection, std::string_view id);

// Areas, from checked bodies: created last unless a sort is given; an update always replaces
// the name and keeps the sort when none is given; an area is archived only without live tables.
FloorResult<core::Area> create_area(db::WriteTransaction& tx, std::string_view staff_id,
                                    const core::AreaInput& input);
FloorResult<core::Area> update_area(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::string_view id, const core::AreaInput& input);
FloorResult<void> archive_area(db::WriteTransaction& tx, std::string_view staff_id,
                               std::string_view id, std::int64_t now_ms);

// Tables, from checked bodies, in live areas. A table with an open order is not archived;
// archiving releases its joins (without a `table.split` event).
FloorResult<core::Table> create_table(db::WriteTransaction& tx, std::string_view staff_id,
                                      const core::TableInput& input);
FloorResult<core::Table> update_table(db::WriteTransaction& tx, std::string_view staff_id,
                                      std::string_view id, const core::TableInput& input);
FloorResult<void> archive_table(db::WriteTransaction& tx, std::string_view staff_id,
                                std::string_view id, std::int64_t now_ms);

// Pushes `joining_id` against `host_id`: the joining table's open order moves to the host, or
// merges into the host's open order; the joining table and its own guests then point at the
// host. Appends the order events, and one `table.joined` whose payload names every table that
// now points at the host because of this join ({"id", "joinedTo", "tableIds"}). Answers the
// host as the plan now shows it.
FloorResult<core::Table> join_tables(db::WriteTransaction& tx, std::string_view host_id,
                                     std::string_view joining_id,
                                     std::optional<std::string_view> staff_id, std::int64_t now_ms);

// Releases a guest from its host, or every guest of a host; one `table.split` event. Orders
// stay where they are.
FloorResult<void> split_table(db::WriteTransaction& tx, std::string_view id,
                              std::optional<std::string_view> staff_id);

}  // namespace kelpo::store::floor
