#include "store/kitchen/stations.hpp"
#include "store/db/table.hpp"

#include <utility>

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/try.hpp"

namespace kelpo::store::stations {
namespace {

using core::json::Json;

const std::string kGet = std::string(kStationSelect) + " WHERE id = ? AND archived_at IS NULL";

constexpr std::string_view kPrinters =
    "SELECT sp.printer_id FROM station_printer sp JOIN printer p ON p.id = sp.printer_id\n"
    " WHERE sp.station_id = ? AND p.archived_at IS NULL ORDER BY p.name";

db::Result<std::string> first_text(const db::Row& row) { return row.get_at<std::string>(0); }

// The payload of a menu row whose station was cleared.
struct StationCleared {
  std::string id;
  std::optional<std::string> station_id;
};

constexpr auto describe(core::json::For<StationCleared>) {
  using core::json::field;
  return core::json::record<StationCleared>("StationCleared", field("id", &StationCleared::id),
                                            field("stationId", &StationCleared::station_id));
}

StationResult<core::Station> must_get(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto station, get(connection, id));
  if (!station) return std::unexpected(StationError(StationError::Kind::not_found));
  return std::move(*station);
}

// Clears `station_id` on the rows of a menu table that name the station and tells the
// registers about each one, since their menus route by it.
StoreResult<void> clear_menu_station(db::WriteTransaction& tx, std::string_view table,
                                     EventType type, std::string_view station_id,
                                     std::string_view staff_id) {
  const std::string sql =
      "UPDATE " + std::string(table) + " SET station_id = NULL WHERE station_id = ? RETURNING id";
  KELPO_TRY_ASSIGN(auto ids, tx.query(sql, station_id).fetch_all(first_text));
  for (const auto& id : ids) {
    KELPO_TRY(events::append(tx, {.type = type,
                                  .entity_id = id,
                                  .payload = StationCleared{.id = id, .station_id = std::nullopt},
                                  .staff_id = staff_id}));
  }
  return {};
}

// What the audit row of a station opened or closed carries.
struct SwitchDetails {
  std::string name;
  std::string when_closed;
};
constexpr auto describe(core::json::For<SwitchDetails>) {
  using core::json::field;
  return core::json::record<SwitchDetails>("StationSwitchDetails",
                                           field("name", &SwitchDetails::name),
                                           field("whenClosed", &SwitchDetails::when_closed));
}

}  // namespace

StoreResult<std::vector<core::Station>> printer_ids(db::Connection& connection,
                                                    std::vector<StationRow> rows) {
  std::vector<core::Station> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    core::Station station = std::move(row).record();
    KELPO_TRY_ASSIGN(station.printer_ids,
                     connection.query(kPrinters, station.id).fetch_all(first_text));
    out.push_back(std::move(station));
  }
  return out;
}

StoreResult<std::vector<core::Station>> list(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kStationList).fetch_all<StationRow>());
  return printer_ids(connection, std::move(rows));
}

StoreResult<std::optional<core::Station>> get(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kGet, id).fetch_optional<StationRow>());
  if (!row) return std::optional<core::Station>();
  std::vector<StationRow> one;
  one.push_back(std::move(*row));
  KELPO_TRY_ASSIGN(auto stations, printer_ids(connection, std::move(one)));
  return std::optional<core::Station>(std::move(stations.front()));
}

StoreResult<bool> exists(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(
      auto found, connection.query("SELECT 1 FROM station WHERE id = ? AND archived_at IS NULL", id)
                      .fetch_optional_scalar<std::int64_t>());
  return found.has_value();
}

StoreResult<std::string> create(db::WriteTransaction& tx, std::string_view name, bool is_fallback,
                                core::WhenClosed when_closed, std::int64_t now_ms) {
  std::string id = core::id::new_id();
  KELPO_TRY_ASSIGN(const std::int64_t sort, db::next_sort(tx, db::SortedList::stations));
  KELPO_TRY(tx.query("INSERT INTO station (id, name, sort, is_fallback, when_closed, created_at, "
                     "updated_at)\nVALUES (?, ?, ?, ?, ?, ?, ?)",
                     id, name, sort, is_fallback, core::to_text(when_closed), now_ms, now_ms)
                .execute());
  return id;
}

StationResult<void> set_printers(db::WriteTransaction& tx, std::string_view station_id,
                                 std::span<const std::string> printer_ids) {
  for (const auto& printer : printer_ids) {
    KELPO_TRY_ASSIGN(auto live,
                     tx.query("SELECT 1 FROM printer WHERE id = ? AND archived_at IS NULL", printer)
                         .fetch_optional_scalar<std::int64_t>());
    if (!live) return std::unexpected(StationError(StationError::Kind::no_such_printer, printer));
  }
  KELPO_TRY(tx.query("DELETE FROM station_printer WHERE station_id = ?", station_id).execute());
  for (const auto& printer : printer_ids) {
    KELPO_TRY(tx.query("INSERT OR IGNORE INTO station_printer (station_id, printer_id) "
                       "VALUES (?, ?)",
                       station_id, printer)
                  .execute());
  }
  return {};
}

StationResult<core::Station> set_open(db::WriteTransaction& tx, std::string_view staff_id,
                                      std::string_view station_id, bool open, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const core::Station before, must_get(tx, station_id));
  if (before.is_fallback && !open) {
    return std::unexpected(StationError(StationError::Kind::fallback_station));
  }
  if (before.is_open == open) return before;
  KELPO_TRY(tx.query("UPDATE station SET is_open = ?, updated_at = ? WHERE id = ?", open, now_ms,
                     station_id)
                .execute());
  const SwitchDetails details{.name = before.name,
                              .when_closed = std::string(core::to_text(before.when_closed))};
  KELPO_TRY(audit::record(tx,
                          {.action = open ? "station.opened" : "station.closed",
                           .staff_id = staff_id,
                           .entity = "station",
                           .entity_id = station_id,
                           .details = core::json::to_json(details)},
                          now_ms));
  KELPO_TRY_ASSIGN(auto after, must_get(tx, station_id));
  KELPO_TRY(events::append_change(tx, EventType::StationUpdated, station_id, staff_id, after));
  return after;
}

StoreResult<core::stations::StationRoute> route_for_product(
    db::Connection& connection, std::string_view product_id,
    std::span<const core::Station> stations) {
  struct Wanted {
    std::optional<std::string> product;
    std::optional<std::string> category;
  };
  KELPO_TRY_ASSIGN(auto wanted, connection
                                    .query("SELECT p.station_id, c.station_id FROM product p "
                                           "JOIN category c ON c.id = p.category_id WHERE p.id = ?",
                                           product_id)
                                    .fetch_optional([](const db::Row& row) -> db::Result<Wanted> {
                                      KELPO_TRY_ASSIGN(auto own,
                                                       row.get_at<std::optional<std::string>>(0));
                                      KELPO_TRY_ASSIGN(auto of_category,
                                                       row.get_at<std::optional<std::string>>(1));
                                      return Wanted{std::move(own), std::move(of_category)};
                                    }));
  const Wanted ids = wanted.value_or(Wanted{});
  std::optional<std::string_view> own;
  std::optional<std::string_view> of_category;
  if (ids.product) own = *ids.product;
  if (ids.category) of_category = *ids.category;
  return core::stations::resolve_route(own, of_category, stations);
}

StationResult<core::Station> add(db::WriteTransaction& tx, std::string_view staff_id,
                                 const core::StationInput& input, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const std::int64_t live,
                   tx.query("SELECT COUNT(*) FROM station WHERE archived_at IS NULL")
                       .fetch_scalar<std::int64_t>());
  KELPO_TRY_ASSIGN(const std::string id,
                   create(tx, input.name, live == 0, input.when_closed, now_ms));
  KELPO_TRY(set_printers(tx, id, input.printer_ids));
  KELPO_TRY_ASSIGN(auto after, must_get(tx, id));
  KELPO_TRY(events::append_change(tx, EventType::StationCreated, id, staff_id, after));
  return after;
}

StationResult<core::Station> update(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::string_view station_id, const core::StationPatch& patch,
                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const core::Station before, must_get(tx, station_id));
  if (patch.is_fallback == true && !before.is_fallback) {
    KELPO_TRY_ASSIGN(auto former, tx.query("UPDATE station SET is_fallback = 0, updated_at = ? "
                                           "WHERE is_fallback = 1 AND archived_at IS NULL "
                                           "RETURNING id",
                                           now_ms)
                                      .fetch_all(first_text));
    KELPO_TRY(tx.query("UPDATE station SET is_fallback = 1, is_open = 1, updated_at = ? "
                       "WHERE id = ?",
                       now_ms, station_id)
                  .execute());
    // The station that gave up the flag changed too; devices that list the work areas must
    // learn it, not only from the new fallback's event.
    for (const auto& id : former) {
      KELPO_TRY_ASSIGN(auto station, get(tx, id));
      KELPO_TRY(events::append_change(tx, EventType::StationUpdated, id, staff_id, station));
    }
  }
  KELPO_TRY(tx.query("UPDATE station SET name = ?, sort = ?, when_closed = ?, warn_minutes = ?, "
                     "late_minutes = ?, updated_at = ? WHERE id = ?",
                     patch.name.value_or(before.name), patch.sort.value_or(before.sort),
                     core::to_text(patch.when_closed.value_or(before.when_closed)),
                     patch.warn_minutes.value_or(before.warn_minutes),
                     patch.late_minutes.value_or(before.late_minutes), now_ms, station_id)
                .execute());
  if (patch.printer_ids) KELPO_TRY(set_printers(tx, station_id, *patch.printer_ids));
  KELPO_TRY_ASSIGN(auto after, must_get(tx, station_id));
  KELPO_TRY(events::append_change(tx, EventType::StationUpdated, station_id, staff_id, after));
  return after;
}

StationResult<void> archive(db::WriteTransaction& tx, std::string_view staff_id,
                            std::string_view station_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const core::Station station, must_get(tx, station_id));
  if (station.is_fallback) {
    return std::unexpected(StationError(StationError::Kind::fallback_station));
  }
  KELPO_TRY(clear_menu_station(tx, "category", EventType::CategoryUpdated, station_id, staff_id));
  KELPO_TRY(clear_menu_station(tx, "product", EventType::ProductUpdated, station_id, staff_id));
  KELPO_TRY(tx.query("DELETE FROM station_printer WHERE station_id = ?", station_id).execute());
  KELPO_TRY(tx.query("UPDATE station SET archived_at = ?, updated_at = ? WHERE id = ?", now_ms,
                     now_ms, station_id)
                .execute());
  // No longer live: the event names the station only.
  KELPO_TRY(events::append_change(tx, EventType::StationArchived, station_id, staff_id));
  return {};
}

}  // namespace kelpo::store::stations
