#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpo::core::time_zone {

// Whether the name is a zone or link of the system's IANA time-zone database
// ("America/Mexico_City", "UTC"). A lookup by name among the loaded zones: a text is never
// used as a file path.
bool is_known(std::string_view name);

// The functions below take the restaurant's zone by name; an unknown or empty name stands for
// UTC, so a damaged location row never stops a computation that needs a local time.

// The instant at which the local wall clock of `zone` shows `minute_of_day` (0..1439) on the
// local calendar date of `now_ms`. A wall time the zone skips (clocks set forward over it) gives
// the instant the skipped span ends; a wall time that occurs twice (clocks set back) gives the
// earlier one.
std::int64_t wall_time_on_date_of(std::string_view zone, std::int64_t now_ms,
                                  std::uint32_t minute_of_day);

// The local time of `ms` in `zone` as "YYYYMMDD-HHMMSSmmm" (fixed width, so names stamped with
// it sort as their times do).
std::string local_stamp(std::string_view zone, std::int64_t ms);

// The instant `ms` as printed on documents in the zone `name` ("%d/%m/%Y %H:%M", or "%H:%M"
// without the date). A zone the database does not know counts as UTC.
std::string local_time_text(std::string_view name, std::int64_t ms, bool with_date);

}  // namespace kelpo::core::time_zone
