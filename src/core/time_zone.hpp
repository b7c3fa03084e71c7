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

// The first existing instant of the local calendar date that lies `days_back` dates before the
// local date of `ms` (0: that date itself). Local midnight, or where the zone skips midnight
// (clocks set forward over it) the instant the skipped span ends, so the day never starts on
// the day before; a midnight that occurs twice gives the earlier one. Dates are stepped as
// calendar dates, so a 23- or 25-hour day in between moves nothing.
std::int64_t local_day_start(std::string_view zone, std::int64_t ms, int days_back = 0);

// The local date of `ms` in `zone`, `days_back` calendar dates earlier, as "2026-10-10".
std::string local_date_label(std::string_view zone, std::int64_t ms, int days_back = 0);

// The local date ("2026-10-10") and hour (0..23) of `ms` in `zone`, the instant floored to
// whole seconds.
struct LocalDayHour {
  std::string day;
  int hour = 0;
};
LocalDayHour local_day_hour(std::string_view zone, std::int64_t ms);

// The local time of `ms` as "2026-10-10 22:59": seconds and milliseconds dropped.
std::string local_minute_text(std::string_view zone, std::int64_t ms);

}  // namespace kelpo::core::time_zone
