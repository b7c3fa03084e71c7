#include "hub/realtime/live_sessions.hpp"

namespace kelpo::hub::realtime {

void LiveSessions::mark_online(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  ++counts_[device_id];
}

void LiveSessions::mark_offline(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(device_id);
  if (it == counts_.end()) return;
  if (it->second <= 1) {
    counts_.erase(it);
  } else {
    --it->second;
  }
}

bool LiveSessions::is_online(const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  return counts_.contains(device_id);
}

}  // namespace kelpo::hub::realtime
