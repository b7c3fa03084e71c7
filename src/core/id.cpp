#include "core/id.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstring>

#include "core/fault.hpp"

namespace kelpo::core {
namespace id {

Sequence::Stamp Sequence::next(std::int64_t now_ms, std::uint64_t random_seed) {
  if (now_ms > last_ms_) {
    last_ms_ = now_ms;
    counter_ = random_seed & kSeedMask;
  } else if (counter_ < kCounterMax) {
    ++counter_;
  } else {
    // The counter is exhausted: borrow the next millisecond, which keeps the order.
    ++last_ms_;
    counter_ = random_seed & kSeedMask;
  }
  return {last_ms_, counter_};
}

std::string format_v7(std::int64_t ms, std::uint64_t counter, std::uint32_t random) {
  const std::uint64_t high =
      (static_cast<std::uint64_t>(ms) << 16) | (std::uint64_t{7} << 12) | ((counter >> 30) & 0xfff);
  const std::uint64_t low = (std::uint64_t{0b10} << 62) | ((counter & 0x3fffffff) << 32) | random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int nibble = 0; nibble < 32; ++nibble) {
    if (nibble == 8 || nibble == 12 || nibble == 16 || nibble == 20) out.push_back('-');
    const std::uint64_t word = nibble < 16 ? high : low;
    const int shift = 60 - 4 * (nibble % 16);
    out.push_back(kHex[(word >> shift) & 0xf]);
  }
  return out;
}

}  // namespace id

namespace {

struct RandomBits {
  std::uint64_t seed;
  std::uint32_t tail;
};

// OpenSSL's generator takes its lock and walks its provider on every call: a few microseconds
// that each new row paid, inside the writer's hold when the row is written. So every thread
// draws a batch at once and hands it out; the bytes are the generator's all the same.
class RandomBatch {
 public:
  void take(unsigned char* out, std::size_t count) {
    if (count > bytes_.size() - used_) {
      if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
        fault("random source failed");
      }
      used_ = 0;
    }
    std::memcpy(out, bytes_.data() + used_, count);
    used_ += count;
  }

 private:
  std::array<unsigned char, 480> bytes_{};  // forty identifiers' worth
  std::size_t used_ = bytes_.size();
};

RandomBits fresh_random() {
  static thread_local RandomBatch batch;
  std::array<unsigned char, 12> bytes{};
  batch.take(bytes.data(), bytes.size());
  RandomBits bits{};
  std::memcpy(&bits.seed, bytes.data(), sizeof bits.seed);
  std::memcpy(&bits.tail, bytes.data() + sizeof bits.seed, sizeof bits.tail);
  return bits;
}

}  // namespace

std::string IdGenerator::next() {
  const std::int64_t now = clock_.now_ms();
  // Drawn outside the lock: the lock only covers comparing and updating the counter.
  const RandomBits random = fresh_random();
  id::Sequence::Stamp stamp{};
  {
    std::lock_guard lock(mutex_);
    stamp = sequence_.next(now, random.seed);
  }
  return id::format_v7(stamp.ms, stamp.counter, random.tail);
}

namespace id {

std::string new_id() {
  static IdGenerator generator(system_clock());
  return generator.next();
}

std::int64_t now_ms() { return system_clock().now_ms(); }

}  // namespace id

}  // namespace kelpo::core
