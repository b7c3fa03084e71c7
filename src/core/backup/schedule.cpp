#include "core/backup/schedule.hpp"

#include <charconv>

#include "core/time_zone.hpp"

namespace kelpo::core::backup {

namespace {

// Two bytes as an unsigned decimal, one leading plus sign allowed ("+7").
std::optional<std::uint32_t> two_digits(std::string_view half) {
  if (half.starts_with('+')) half.remove_prefix(1);
  if (half.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(half.data(), half.data() + half.size(), value);
  if (ec != std::errc() || end != half.data() + half.size()) return std::nullopt;
  return value;
}

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kMinuteMs = 60'000;

}  // namespace

std::optional<std::uint32_t> parse_hhmm(std::string_view text) {
  if (text.size() != 5 || text.find(':') != 2) return std::nullopt;
  const auto hours = two_digits(text.substr(0, 2));
  const auto minutes = two_digits(text.substr(3, 2));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 60 + *minutes;
}

bool is_due(const BackupSettings& settings, std::optional<std::int64_t> last_backup_ms,
            std::int64_t now_ms, std::string_view zone) {
  switch (settings.schedule) {
    case Schedule::Off:
      return false;
    case Schedule::Hourly: {
      if (!last_backup_ms) return true;
      // Saturating: a stored period or last time far out of range must not wrap around.
      __int128 period = static_cast<__int128>(settings.every_hours) * kHourMs;
      return static_cast<__int128>(now_ms) - *last_backup_ms >= period;
    }
    case Schedule::Daily: {
      const auto minute = parse_hhmm(settings.time);
      if (!minute) return false;
      const std::int64_t today_at = time_zone::wall_time_on_date_of(zone, now_ms, *minute);
      if (now_ms < today_at) return false;
      return !last_backup_ms || *last_backup_ms < today_at;
    }
  }
  return false;
}

std::int64_t retry_delay_ms(std::uint32_t failures) {
  if (failures == 0) return 0;
  const std::uint32_t doublings = failures - 1 < 6 ? failures - 1 : 6;
  const std::int64_t delay = kMinuteMs << doublings;
  return delay < 60 * kMinuteMs ? delay : 60 * kMinuteMs;
}

}  // namespace kelpo::core::backup
