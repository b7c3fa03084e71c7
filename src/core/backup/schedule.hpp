#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/settings/records.hpp"

// When a scheduled backup is due. Pure: the caller passes "now" and the restaurant's zone, so
// tests pin both.
namespace kelpo::core::backup {

inline constexpr std::string_view kDefaultTime = "23:30";

// "HH:MM" as minutes of the day (0..1439): exactly five bytes, a colon third, each half read as
// an unsigned decimal that may carry one leading plus sign ("+7:30" is 450). None otherwise.
std::optional<std::uint32_t> parse_hhmm(std::string_view text);

// Whether the scheduled task should back up now.
//   off     never;
//   hourly  with no last backup at once, else once now - last >= everyHours hours;
//   daily   from the moment the local wall clock shows `time` today (in `zone`), when the last
//           backup lies before that moment; never with an unreadable `time`.
// The daily moment is a wall-clock time, so it fires at HH:MM on the days the clocks change
// too; a time the clocks skip fires when the skipped span ends, a repeated one at its first
// occurrence only.
bool is_due(const BackupSettings& settings, std::optional<std::int64_t> last_backup_ms,
            std::int64_t now_ms, std::string_view zone);

// How long the scheduled task waits after `failures` failed runs in a row before it tries
// again: none after no failure, then 1, 2, 4, ... minutes, at most an hour. A disk that refuses
// every copy is then not hammered once a minute.
std::int64_t retry_delay_ms(std::uint32_t failures);

}  // namespace kelpo::core::backup
