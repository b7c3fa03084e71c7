#include "hub/recent_storage_fault.hpp"

namespace kelpo::hub {

std::optional<store::StorageFault> RecentStorageFault::get() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  const std::int64_t last = last_.load(std::memory_order_relaxed);
  if (last >= 0 && now - (last >> kFoundBits) < fresh_) {
    const std::int64_t found = last & kFoundMask;
    if (found == kNone) return std::nullopt;
    return static_cast<store::StorageFault>(found - 1);
  }
  const auto fault = look_();
  const std::int64_t found = fault ? static_cast<std::int64_t>(*fault) + 1 : kNone;
  last_.store((now << kFoundBits) | found, std::memory_order_relaxed);
  return fault;
}

}  // namespace kelpo::hub
