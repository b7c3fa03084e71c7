#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "store/storage_fault.hpp"

namespace kelpo::hub {

// The store's storage fault (store::Store::storage_fault) as looked at within the last `fresh`.
// Its look at the disk's free space is a statvfs, which costs more than the rest of a /health
// answer, and every device polls /health: a burst of requests shares one look, while a look a
// millisecond old is one no client can tell from a new one. Thread-safe; never blocks.
class RecentStorageFault {
 public:
  using Look = std::function<std::optional<store::StorageFault>()>;

  static constexpr std::chrono::nanoseconds kFresh = std::chrono::milliseconds(1);

  explicit RecentStorageFault(Look look, std::chrono::nanoseconds fresh = kFresh)
      : look_(std::move(look)), fresh_(fresh.count()) {}

  std::optional<store::StorageFault> get();

 private:
  Look look_;
  std::int64_t fresh_;
  // The last look: when it was taken (steady clock, ns) shifted left by kFoundBits, below them
  // what it found (kNone, or a store::StorageFault plus one). One word, so that a reader never
  // pairs one look's time with another's finding.
  static constexpr std::int64_t kNone = 0;
  static constexpr int kFoundBits = 3;
  static constexpr std::int64_t kFoundMask = (1 << kFoundBits) - 1;
  static_assert(static_cast<std::int64_t>(store::StorageFault::database_damaged) + 1 <= kFoundMask);
  std::atomic<std::int64_t> last_{-1};
};

}  // namespace kelpo::hub
