#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/kitchen/when_closed.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// A work area of the kitchen.
struct StationRow {
  std::string id;
  std::string name;
  std::int64_t sort = 0;
  bool is_fallback = false;
  bool is_open = false;
  std::string when_closed;  // WhenClosed text
  std::int64_t warn_minutes = 0;
  std::int64_t late_minutes = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("sort", r.sort);
    visit("is_fallback", r.is_fallback);
    visit("is_open", r.is_open);
    visit("when_closed", r.when_closed);
    visit("warn_minutes", r.warn_minutes);
    visit("late_minutes", r.late_minutes);
  }

  core::WhenClosed read_when_closed() const {
    return core::read_stored<core::WhenClosed>(when_closed);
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
