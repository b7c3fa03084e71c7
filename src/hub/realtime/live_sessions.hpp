#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kelpo::hub::realtime {

// Devices with at least one live realtime session; the device list reports them online. Any
// thread may call it.
class LiveSessions {
 public:
  void mark_online(const std::string& device_id);
  void mark_offline(const std::string& device_id);
  bool is_online(const std::string& device_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> counts_;
};

}  // namespace kelpo::hub::realtime
