#include "core/time_zone.hpp"

#include <date/tz.h>

#include <stdexcept>

namespace kelpo::core::time_zone {

bool is_known(std::string_view name) {
  // Loading the database is done once; a failure there is a broken installation and
  // propagates. Only the lookup's "not found" becomes a plain no.
  (void)date::get_tzdb();
  try {
    date::locate_zone(name);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string local_time_text(std::string_view name, std::int64_t ms, bool with_date) {
  const date::time_zone* zone = nullptr;
  if (is_known(name)) zone = date::locate_zone(name);
  // Floor division, so that -1 ms is the last minute of 1969.
  const date::sys_time<std::chrono::milliseconds> instant{std::chrono::milliseconds(ms)};
  const auto minutes = std::chrono::floor<std::chrono::minutes>(instant);
  const char* format = with_date ? "%d/%m/%Y %H:%M" : "%H:%M";
  if (!zone) return date::format(format, minutes);
  return date::format(format, date::make_zoned(zone, minutes).get_local_time());
}

}  // namespace kelpo::core::time_zone
