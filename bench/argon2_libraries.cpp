// Argon2id at the cost of a new PIN hash (m=19456 KiB, t=2, p=1, 16-byte salt, 32-byte output),
// computed three ways on one thread: libargon2 allocating per call (argon2_hash), our
// verify_pin (libargon2 working in a block the thread keeps), and libsodium's crypto_pwhash
// (SIMD chosen at run time, but a fresh mapping of the block on every call). Prints the best and
// median milliseconds of each and whether all three give the same bytes.
// Usage: kelpo_bench_argon2_libraries [rounds=20]
#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/staff/phc_string.hpp"
#include "core/staff/pin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <class Fn>
void time_it(const char* name, int rounds, Fn&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s best %6.2f ms  median %6.2f ms\n", name, ms.front(), ms[ms.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  namespace pin = kelpo::core::pin;
  namespace phc = kelpo::core::phc;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (sodium_init() < 0) return 1;
  const std::string secret = "0420";
  std::vector<std::uint8_t> salt(crypto_pwhash_SALTBYTES);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 37 + 1);
  std::vector<std::uint8_t> library(32), sodium(32);

  time_it("libargon2 argon2_hash (malloc)", rounds, [&] {
    (void)argon2_hash(pin::kPasses, pin::kMemoryKib, pin::kLanes, secret.data(), secret.size(),
                      salt.data(), salt.size(), library.data(), library.size(), nullptr, 0,
                      Argon2_id, ARGON2_VERSION_13);
  });
  const std::string stored = phc::format({.type = phc::Argon2Type::id,
                                          .memory_kib = pin::kMemoryKib,
                                          .passes = pin::kPasses,
                                          .lanes = pin::kLanes,
                                          .salt = salt,
                                          .output = library});
  bool ours = false;
  time_it("verify_pin (libargon2, kept block)", rounds,
          [&] { ours = pin::verify_pin(secret, stored); });
  int sodium_failures = 0;
  time_it("libsodium crypto_pwhash", rounds, [&] {
    sodium_failures +=
        crypto_pwhash(sodium.data(), sodium.size(), secret.data(), secret.size(), salt.data(),
                      pin::kPasses, static_cast<std::size_t>(pin::kMemoryKib) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0;
  });
  std::printf("same bytes: verify_pin %s, libsodium %s\n", ours ? "yes" : "NO",
              library == sodium ? "yes" : "NO");
  return ours && sodium_failures == 0 && library == sodium ? 0 : 1;
}
