#include "store/stations.hpp"

#include "store/rows/stations.hpp"
#include "store/try.hpp"

namespace kelpo::store::stations {

StoreResult<std::vector<core::Station>> list(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kStationList).fetch_all<StationRow>());
  std::vector<core::Station> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    KELPO_TRY_ASSIGN(auto printers, printer_ids(connection, row.id));
    out.push_back(core::Station{
        .id = std::move(row.id),
        .name = std::move(row.name),
        .sort = row.sort,
        .is_fallback = row.is_fallback,
        .is_open = row.is_open,
        // Only "hide" hides; anything else a row holds keeps the items flowing.
        .when_closed =
            row.when_closed == "hide" ? core::WhenClosed::Hide : core::WhenClosed::Reroute,
        .printer_ids = std::move(printers),
        .warn_minutes = row.warn_minutes,
        .late_minutes = row.late_minutes,
    });
  }
  return out;
}

StoreResult<std::vector<std::string>> printer_ids(db::Connection& connection,
                                                  std::string_view station_id) {
  return connection
      .query(
          "SELECT sp.printer_id FROM station_printer sp JOIN printer p ON p.id = sp.printer_id"
          " WHERE sp.station_id = ? AND p.archived_at IS NULL ORDER BY p.name",
          station_id)
      .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
}

StoreResult<bool> exists(db::Connection& connection, std::string_view station_id) {
  KELPO_TRY_ASSIGN(
      auto found,
      connection.query("SELECT 1 FROM station WHERE id = ? AND archived_at IS NULL", station_id)
          .fetch_optional_scalar<std::int64_t>());
  return found.has_value();
}

}  // namespace kelpo::store::stations
