#include "core/backup/schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/field_errors_util.hpp"
#include "core/settings/rules.hpp"
#include "core/time_zone.hpp"

namespace kelpo::core {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

// Unix ms of a UTC calendar time, worked out by hand from days since 1970-01-01.
// 2025-01-15 is day 20103; 2025-03-30 is day 20177; 2025-10-26 is day 20387.
constexpr std::int64_t utc(std::int64_t day, int h, int m, int s = 0) {
  return ((day * 24 + h) * 60 + m) * kMinute + s * 1000;
}
constexpr std::int64_t kJan15 = 20103;
constexpr std::int64_t kMar30 = 20177;
constexpr std::int64_t kOct26 = 20387;

TEST(ParseHhmm, ReadsOnlyTwoDigitHoursAndMinutesInRange) {
  const struct {
    std::string text;
    std::optional<std::uint32_t> minutes;
  } cases[] = {
      {"00:00", 0},
      {"23:59", 1439},
      {"07:30", 450},
      {"+7:30", 450},
      {"24:00", std::nullopt},
      {"23:60", std::nullopt},
      {"7:30", std::nullopt},
      {"07:3", std::nullopt},
      {"07:30:00", std::nullopt},
      {"07-30", std::nullopt},
      {"0730", std::nullopt},
      {"", std::nullopt},
      {"-1:30", std::nullopt},
      {"07:+5", 425},
      {"0x:10", std::nullopt},
      {" 7:30", std::nullopt},
      {"++:30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::parse_hhmm(c.text), c.minutes) << c.text;
}

BackupSettings hourly(std::int64_t every) {
  return BackupSettings{.schedule = Schedule::Hourly, .every_hours = every};
}
BackupSettings daily(std::string time) {
  return BackupSettings{.schedule = Schedule::Daily, .time = std::move(time)};
}

TEST(BackupDue, HourlyCountsThePeriodFromTheLastBackup) {
  const std::int64_t now = utc(kJan15, 12, 0);
  const struct {
    const char* what;
    std::optional<std::int64_t> last;
    bool due;
  } cases[] = {
      {"no backup yet", std::nullopt, true},
      {"one millisecond short of six hours", now - 6 * kHour + 1, false},
      {"exactly six hours", now - 6 * kHour, true},
      {"seven hours", now - 7 * kHour, true},
      {"last backup in the future (clock set back)", now + kHour, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(backup::is_due(hourly(6), c.last, now, "UTC"), c.due) << c.what;
}

TEST(BackupDue, OffIsNeverDue) {
  BackupSettings off{.schedule = Schedule::Off};
  EXPECT_FALSE(backup::is_due(off, std::nullopt, utc(kJan15, 23, 59), "UTC"));
  EXPECT_FALSE(backup::is_due(off, utc(kJan15 - 30, 0, 0), utc(kJan15, 23, 59), "UTC"));
}

TEST(BackupDue, DailyFiresFromTheTimeOfDayWhenNoBackupSinceThen) {
  const struct {
    const char* what;
    std::int64_t now;
    std::optional<std::int64_t> last;
    bool due;
  } cases[] = {
      {"23:29, nothing yet", utc(kJan15, 23, 29), std::nullopt, false},
      {"23:30, nothing yet", utc(kJan15, 23, 30), std::nullopt, true},
      {"23:30, last yesterday", utc(kJan15, 23, 30), utc(kJan15 - 1, 23, 30), true},
      {"23:45, last at 23:00 today", utc(kJan15, 23, 45), utc(kJan15, 23, 0), true},
      {"23:50, last at 23:40 today", utc(kJan15, 23, 50), utc(kJan15, 23, 40), false},
      {"next day 08:00 after a night off", utc(kJan15 + 1, 8, 0), utc(kJan15 - 1, 23, 30), false},
      {"next day 23:30 after 23:40 the day before", utc(kJan15 + 1, 23, 30), utc(kJan15, 23, 40),
       true},
      {"10:00, hub just started", utc(kJan15, 10, 0), std::nullopt, false},
      {"last at 23:30 exactly", utc(kJan15, 23, 31), utc(kJan15, 23, 30), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::is_due(daily("23:30"), c.last, c.now, "UTC"), c.due) << c.what;
  }
  EXPECT_FALSE(backup::is_due(daily("7:30"), std::nullopt, utc(kJan15, 23, 0), "UTC"));
}

TEST(BackupDue, DailyFollowsTheRestaurantsWallClockOnDaylightSavingDays) {
  // Europe/Madrid: UTC+1 in winter, UTC+2 in summer; the clocks go forward at 02:00 on
  // 2025-03-30 and back at 03:00 on 2025-10-26.
  const struct {
    const char* what;
    const char* time;
    std::int64_t now;
    std::optional<std::int64_t> last;
    bool due;
  } cases[] = {
      {"winter 23:30 local is 22:30 UTC", "23:30", utc(kJan15, 22, 30), std::nullopt, true},
      {"winter 23:29 local", "23:30", utc(kJan15, 22, 29), std::nullopt, false},
      {"spring day: 23:30 local is 21:30 UTC", "23:30", utc(kMar30, 21, 30),
       utc(kMar30 - 1, 22, 30), true},
      {"spring day: 23:29 local", "23:30", utc(kMar30, 21, 29), utc(kMar30 - 1, 22, 30), false},
      {"autumn day: 22:30 wall clock is not yet 23:30", "23:30", utc(kOct26, 21, 30),
       utc(kOct26 - 1, 21, 30), false},
      {"autumn day: 23:30 local is 22:30 UTC", "23:30", utc(kOct26, 22, 30),
       utc(kOct26 - 1, 21, 30), true},
      {"skipped 02:30 fires when the clocks reach 03:00", "02:30", utc(kMar30, 1, 0),
       utc(kMar30 - 1, 1, 30), true},
      {"skipped 02:30: not before the jump", "02:30", utc(kMar30, 0, 59), utc(kMar30 - 1, 1, 30),
       false},
      {"repeated 02:30 fires at its first occurrence", "02:30", utc(kOct26, 0, 30),
       utc(kOct26 - 1, 0, 30), true},
      {"repeated 02:30: not again an hour later", "02:30", utc(kOct26, 1, 30), utc(kOct26, 0, 30),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::is_due(daily(c.time), c.last, c.now, "Europe/Madrid"), c.due) << c.what;
  }
}

TEST(BackupDue, AnUnknownZoneCountsAsUtc) {
  EXPECT_TRUE(backup::is_due(daily("23:30"), std::nullopt, utc(kJan15, 23, 30), "Mars/Olympus"));
  EXPECT_FALSE(backup::is_due(daily("23:30"), std::nullopt, utc(kJan15, 23, 29), ""));
}

TEST(LocalStamp, WritesTheRestaurantsLocalTimeWithMilliseconds) {
  // 2025-03-02 09:05:07.004 UTC; Mexico City is UTC-6 all year.
  const std::int64_t ms = utc(20149, 9, 5, 7) + 4;
  EXPECT_EQ(time_zone::local_stamp("UTC", ms), "20250302-090507004");
  EXPECT_EQ(time_zone::local_stamp("America/Mexico_City", ms), "20250302-030507004");
  EXPECT_EQ(time_zone::local_stamp("UTC", utc(20119, 23, 30) + 123), "20250131-233000123");
}

TEST(RetryDelay, DoublesFromOneMinuteUpToAnHour) {
  const std::int64_t expected[] = {0,           kMinute,      2 * kMinute,  4 * kMinute,
                                   8 * kMinute, 16 * kMinute, 32 * kMinute, 60 * kMinute,
                                   60 * kMinute};
  for (std::uint32_t failures = 0; failures < std::size(expected); ++failures) {
    EXPECT_EQ(backup::retry_delay_ms(failures), expected[failures]) << failures;
  }
  EXPECT_EQ(backup::retry_delay_ms(1000), 60 * kMinute);
}

TEST(ValidateBackup, CollectsEveryFailureInFieldOrder) {
  BackupSettings all_bad{
      .folder = std::string(501, 'f'), .time = "25:00", .every_hours = 0, .keep = 366};
  auto refused = settings::validate_backup(all_bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (FieldErrors{{"folder", "too_long"},
                                          {"time", "invalid"},
                                          {"everyHours", "out_of_range"},
                                          {"keep", "out_of_range"}}));

  const struct {
    const char* what;
    BackupSettings input;
    std::optional<FieldErrors> errors;
  } cases[] = {
      {"limits pass", {.folder = std::string(500, 'f'), .every_hours = 24, .keep = 365}, {}},
      {"lower limits pass", {.every_hours = 1, .keep = 1}, {}},
      {"500 accented letters (1000 bytes) pass",
       {.folder =
            [] {
              std::string s;
              for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
              return s;
            }()},
       {}},
      {"everyHours 25", {.every_hours = 25}, FieldErrors{{"everyHours", "out_of_range"}}},
      {"negative keep", {.keep = -3}, FieldErrors{{"keep", "out_of_range"}}},
      {"off still checks time and hours",
       {.schedule = Schedule::Off, .time = "25:00", .every_hours = 0},
       FieldErrors{{"time", "invalid"}, {"everyHours", "out_of_range"}}},
      {"time 7:5 and keep 0",
       {.time = "7:5", .keep = 0},
       FieldErrors{{"time", "invalid"}, {"keep", "out_of_range"}}},
  };
  for (const auto& c : cases) {
    auto result = settings::validate_backup(c.input);
    if (c.errors) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.errors) << c.what;
    } else {
      EXPECT_TRUE(result) << c.what;
    }
  }
}

TEST(ValidateBackup, TrimsTheFolderAndTurnsABlankOneIntoNone) {
  auto blank = settings::validate_backup({.folder = "   "});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->folder, std::nullopt);
  auto padded = settings::validate_backup({.folder = " /mnt/usb/copias "});
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->folder, "/mnt/usb/copias");
}

}  // namespace
}  // namespace kelpo::core
