#pragma once

// Internal to the sales files: the local date and hour of many instants.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/time_zone.hpp"

namespace kelpo::store::sales {

// local_day_hour for many instants in one zone, converting once per quarter hour: every zone's
// offset and every change of it since 1972 falls on a quarter hour, so all instants of one UTC
// quarter hour share their local date and hour.
class LocalDayHours {
 public:
  explicit LocalDayHours(std::string_view zone) : zone_(zone) {}
  const core::time_zone::LocalDayHour& at(std::int64_t ms) {
    constexpr std::int64_t kQuarterHourMs = 900'000;
    const std::int64_t quarter = ms >= 0 ? ms / kQuarterHourMs : (ms + 1) / kQuarterHourMs - 1;
    auto [slot, added] = known_.try_emplace(quarter);
    if (added) slot->second = core::time_zone::local_day_hour(zone_, ms);
    return slot->second;
  }

 private:
  std::string_view zone_;
  std::unordered_map<std::int64_t, core::time_zone::LocalDayHour> known_;
};

}  // namespace kelpo::store::sales
