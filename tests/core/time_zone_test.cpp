#include "core/time_zone.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpo::core::time_zone {
namespace {

// The local date and hour each side of a local midnight, in zones west and east of UTC (one a
// quarter hour off the hour), before 1970 and in the last year a four-digit label holds.
TEST(LocalDayHour, NamesTheLocalDateAndHourEachSideOfMidnight) {
  struct Case {
    const char* zone;
    std::int64_t ms;
    std::string day;
    int hour;
  };
  constexpr std::int64_t kReginaMidnight = 1'791'612'000'000;     // 2026-10-10 06:00 UTC
  constexpr std::int64_t kKathmanduMidnight = 1'798'740'900'000;  // 2026-12-31 18:15 UTC
  const std::vector<Case> cases{
      {"UTC", 0, "1970-01-01", 0},
      {"UTC", -1, "1969-12-31", 23},
      {"America/Regina", kReginaMidnight - 1, "2026-10-09", 23},
      {"America/Regina", kReginaMidnight, "2026-10-10", 0},
      {"Asia/Kathmandu", kKathmanduMidnight - 1, "2026-12-31", 23},
      {"Asia/Kathmandu", kKathmanduMidnight, "2027-01-01", 0},
      {"Nowhere/Atlantis", kReginaMidnight, "2026-10-10", 6},
      {"UTC", 253'402'297'200'000, "9999-12-31", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.ms));
    const LocalDayHour local = local_day_hour(c.zone, c.ms);
    EXPECT_EQ(local.day, c.day);
    EXPECT_EQ(local.hour, c.hour);
  }
}

}  // namespace
}  // namespace kelpo::core::time_zone
