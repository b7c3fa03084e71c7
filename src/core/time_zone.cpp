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

}  // namespace kelpo::core::time_zone
