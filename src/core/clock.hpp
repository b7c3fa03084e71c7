#pragma once

#include <atomic>
#include <cstdint>

namespace kelpo::core {

// The source of "now" as Unix milliseconds. Code takes a Clock& so tests can pin time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() const = 0;
};

// The wall clock of the machine. Throws Fault "system clock before 1970" or
// "timestamp out of range" for readings the program cannot represent.
const Clock& system_clock();

// seconds * 1000 + nanos / 1'000'000, truncated so a reading never rounds up into the next
// millisecond; faults as system_clock() does. Split out so the rule can be tested.
std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanos);

// A clock that only moves when told to; safe to read and move from several threads.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 0) : ms_(start_ms) {}
  std::int64_t now_ms() const override { return ms_.load(); }
  void set(std::int64_t ms) { ms_.store(ms); }
  void advance(std::int64_t delta_ms) { ms_.fetch_add(delta_ms); }

 private:
  std::atomic<std::int64_t> ms_;
};

}  // namespace kelpo::core
