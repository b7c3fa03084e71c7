#include "core/time_zone.hpp"

#include <date/tz.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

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

namespace kelpo::core::time_zone {

namespace {

const date::time_zone* zone_or_utc(std::string_view name) {
  (void)date::get_tzdb();
  if (!name.empty()) {
    try {
      return date::locate_zone(name);
    } catch (const std::runtime_error&) {
    }
  }
  return date::locate_zone("UTC");
}

using Millis = std::chrono::milliseconds;
using SysMs = date::sys_time<Millis>;

}  // namespace

std::int64_t wall_time_on_date_of(std::string_view zone, std::int64_t now_ms,
                                  std::uint32_t minute_of_day) {
  const auto* tz = zone_or_utc(zone);
  const auto local_now = tz->to_local(SysMs(Millis(now_ms)));
  const auto local_day = date::floor<date::days>(local_now);
  const date::local_time<Millis> wanted = local_day + std::chrono::minutes(minute_of_day);
  const auto info = tz->get_info(wanted);
  SysMs instant;
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // For an ambiguous time `first` is the offset in force before the clocks went back.
      instant = SysMs(wanted.time_since_epoch() - info.first.offset);
      break;
    case date::local_info::nonexistent:
      // The skipped span ends where the second period begins.
      instant = std::chrono::time_point_cast<Millis>(info.second.begin);
      break;
  }
  return instant.time_since_epoch().count();
}

std::string local_stamp(std::string_view zone, std::int64_t ms) {
  const auto* tz = zone_or_utc(zone);
  const auto local = tz->to_local(SysMs(Millis(ms)));
  const auto seconds = date::floor<std::chrono::seconds>(local);
  const auto millis = (local - seconds).count();  // 0..999: floor keeps it non-negative
  std::string stamp = date::format("%Y%m%d-%H%M%S", seconds);
  const std::string digits = std::to_string(millis);
  stamp.append(3 - digits.size(), '0').append(digits);
  return stamp;
}

std::int64_t local_day_start(std::string_view zone, std::int64_t ms, int days_back) {
  const auto* tz = zone_or_utc(zone);
  const auto local_day =
      date::floor<date::days>(tz->to_local(SysMs(Millis(ms)))) - date::days(days_back);
  const date::local_time<Millis> midnight{local_day.time_since_epoch()};
  const auto info = tz->get_info(midnight);
  if (info.result == date::local_info::nonexistent) {
    return std::chrono::time_point_cast<Millis>(info.second.begin).time_since_epoch().count();
  }
  // For an ambiguous time `first` is the offset in force before the clocks went back.
  return (midnight.time_since_epoch() - info.first.offset).count();
}

std::string local_date_label(std::string_view zone, std::int64_t ms, int days_back) {
  const auto* tz = zone_or_utc(zone);
  const auto local_day =
      date::floor<date::days>(tz->to_local(SysMs(Millis(ms)))) - date::days(days_back);
  return date::format("%Y-%m-%d", local_day);
}

namespace {

// "2026-10-10" as date::format("%Y-%m-%d") writes it, without its stream: the sales reports label
// an instant of every quarter hour they cover, and the stream was most of their cost.
std::string day_label(date::local_days day) {
  const date::year_month_day date{day};
  const int year = static_cast<int>(date.year());
  if (year < 1000 || year > 9999) return date::format("%Y-%m-%d", day);
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return std::string(text.data(), 10);
}

}  // namespace

LocalDayHour local_day_hour(std::string_view zone, std::int64_t ms) {
  const auto* tz = zone_or_utc(zone);
  const auto seconds = date::floor<std::chrono::seconds>(SysMs(Millis(ms)));
  const auto local = tz->to_local(seconds);
  const auto day = date::floor<date::days>(local);
  const auto hour = date::floor<std::chrono::hours>(local - day).count();
  return {day_label(day), static_cast<int>(hour)};
}

std::string local_minute_text(std::string_view zone, std::int64_t ms) {
  const auto* tz = zone_or_utc(zone);
  const auto minutes = date::floor<std::chrono::minutes>(SysMs(Millis(ms)));
  return date::format("%Y-%m-%d %H:%M", tz->to_local(minutes));
}

}  // namespace kelpo::core::time_zone
