#include "core/clock.hpp"

#include <ctime>
#include <limits>

#include "core/fault.hpp"

namespace kelpo::core {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) fault("system clock unreadable");
    return unix_ms_from(ts.tv_sec, ts.tv_nsec);
  }
};

}  // namespace

std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0) fault("system clock before 1970");
  __extension__ typedef __int128 int128;
  const int128 ms = int128{seconds} * 1000 + nanos / 1'000'000;
  if (ms > std::numeric_limits<std::int64_t>::max()) fault("timestamp out of range");
  return static_cast<std::int64_t>(ms);
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace kelpo::core
