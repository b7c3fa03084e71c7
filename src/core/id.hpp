#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "core/clock.hpp"

namespace kelpo::core {

namespace id {

// Chooses the millisecond and 42-bit counter of each UUIDv7 by RFC 9562's fixed-length
// dedicated counter method, so that stamps increase strictly even within one millisecond and
// when the clock steps back. Not locked; IdGenerator serialises it.
class Sequence {
 public:
  static constexpr int kCounterBits = 42;
  static constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;
  // A reseeded counter keeps its top bit clear so it has room to count upward.
  static constexpr std::uint64_t kSeedMask = kCounterMax >> 1;

  struct Stamp {
    std::int64_t ms;
    std::uint64_t counter;
  };

  Sequence() = default;
  // Resumes after the stamp (last_ms, counter).
  Sequence(std::int64_t last_ms, std::uint64_t counter) : last_ms_(last_ms), counter_(counter) {}

  // The stamp for a clock reading of now_ms; random_seed supplies the bits of a reseed.
  Stamp next(std::int64_t now_ms, std::uint64_t random_seed);

 private:
  std::int64_t last_ms_ = std::numeric_limits<std::int64_t>::min();
  std::uint64_t counter_ = 0;
};

// Writes the UUIDv7 of (ms, counter, random) as 36 lowercase characters with hyphens:
// 48 bits of ms, version 7, counter bits 41..30, variant 0b10, counter bits 29..0, random.
std::string format_v7(std::int64_t ms, std::uint64_t counter, std::uint32_t random);

}  // namespace id

// Makes identifiers from one Clock; safe to share between threads. Random bits come from
// the operating system's cryptographically secure generator (through OpenSSL).
class IdGenerator {
 public:
  explicit IdGenerator(const Clock& clock) : clock_(clock) {}
  std::string next();

 private:
  const Clock& clock_;
  std::mutex mutex_;
  id::Sequence sequence_;
};

namespace id {

using kelpo::core::IdGenerator;

// A new identifier from the process-wide generator on the system clock.
std::string new_id();

// The system clock's current Unix time in milliseconds.
std::int64_t now_ms();

}  // namespace id

}  // namespace kelpo::core
