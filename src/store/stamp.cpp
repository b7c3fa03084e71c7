#include "store/stamp.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <mutex>

#include "core/fault.hpp"

namespace kelpo::store::stamp {
namespace {

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    core::fault("random source failed");
  }
  return value;
}

struct Generator {
  std::mutex mutex;
  std::uint64_t last_ms = 0;
  std::uint64_t counter = 0;  // 42 bits: 12 in rand_a, then the top 30 of rand_b
};

Generator& generator() {
  static Generator g;
  return g;
}

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

}  // namespace

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) core::fault("system clock before 1970");
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::string new_id() {
  const auto now = static_cast<std::uint64_t>(now_ms());
  std::uint64_t ms = 0;
  std::uint64_t counter = 0;
  {
    Generator& g = generator();
    std::lock_guard lock(g.mutex);
    if (now > g.last_ms) {
      g.last_ms = now;
      g.counter = random_u64() & (kCounterMax >> 1);  // top bit clear leaves room to count
    } else if (g.counter < kCounterMax) {
      ++g.counter;
    } else {
      ++g.last_ms;  // counter spent: borrow the next millisecond
      g.counter = random_u64() & (kCounterMax >> 1);
    }
    ms = g.last_ms;
    counter = g.counter;
  }
  const std::uint64_t tail = random_u64() & 0xFFFFFFFFu;
  const std::uint64_t high = (ms << 16) | (std::uint64_t{7} << 12) | (counter >> 30);
  const std::uint64_t low = (std::uint64_t{2} << 62) | ((counter & 0x3FFFFFFFu) << 32) | tail;

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 32; ++i) {
    const std::uint64_t word = i < 16 ? high : low;
    const int shift = 60 - 4 * (i % 16);
    out.push_back(kHex[(word >> shift) & 0xF]);
    if (i == 7 || i == 11 || i == 15 || i == 19) out.push_back('-');
  }
  return out;
}

}  // namespace kelpo::store::stamp
