#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/kitchen/stations.hpp"
#include "core/kitchen/when_closed.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// A work area of the kitchen, without its printers; what it does while closed comes as text.
struct StationRow {
  core::Station station;
  std::string when_closed;  // WhenClosed text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.station.id);
    visit("name", r.station.name);
    visit("sort", r.station.sort);
    visit("is_fallback", r.station.is_fallback);
    visit("is_open", r.station.is_open);
    visit("when_closed", r.when_closed);
    visit("warn_minutes", r.station.warn_minutes);
    visit("late_minutes", r.station.late_minutes);
  }

  core::Station record() && {
    station.when_closed = core::read_stored<core::WhenClosed>(when_closed);
    return std::move(station);
  }
};

namespace stations {

// The columns of a station; the caller adds its WHERE.
inline constexpr std::string_view kStationSelect =
    "SELECT id, name, sort, is_fallback, is_open, when_closed, warn_minutes, late_minutes "
    "FROM station";
// The live stations, the fallback first, then by sort and name.
inline constexpr std::string_view kStationList =
    "SELECT id, name, sort, is_fallback, is_open, when_closed, warn_minutes, late_minutes "
    "FROM station WHERE archived_at IS NULL ORDER BY is_fallback DESC, sort, name COLLATE NOCASE";

}  // namespace stations
}  // namespace kelpo::store
