#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

#include "core/fault.hpp"
#include "core/phc_string.hpp"
#include "core/pin.hpp"

namespace kelpo::core::pin {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kOutputBytes = 32;

argon2_type library_type(phc::Argon2Type type) {
  switch (type) {
    case phc::Argon2Type::d:
      return Argon2_d;
    case phc::Argon2Type::i:
      return Argon2_i;
    case phc::Argon2Type::id:
      return Argon2_id;
  }
  return Argon2_id;
}

}  // namespace

std::string hash_pin(std::string_view pin) {
  phc::Argon2Hash hash{.type = phc::Argon2Type::id,
                       .version = ARGON2_VERSION_13,
                       .memory_kib = kMemoryKib,
                       .passes = kPasses,
                       .lanes = kLanes,
                       .salt = std::vector<std::uint8_t>(kSaltBytes),
                       .output = std::vector<std::uint8_t>(kOutputBytes)};
  if (RAND_bytes(hash.salt.data(), static_cast<int>(hash.salt.size())) != 1 ||
      argon2_hash(hash.passes, hash.memory_kib, hash.lanes, pin.data(), pin.size(),
                  hash.salt.data(), hash.salt.size(), hash.output.data(), hash.output.size(),
                  nullptr, 0, Argon2_id, hash.version) != ARGON2_OK) {
    fault("argon2 hashing with default params cannot fail");
  }
  return phc::format(hash);
}

bool verify_pin(std::string_view pin, std::string_view stored_hash) {
  const auto stored = phc::parse(stored_hash);
  if (!stored) return false;
  if (stored->memory_kib > kMaxMemoryKib || stored->passes > kMaxPasses ||
      stored->lanes > kMaxLanes || stored->output.size() > kMaxOutputBytes) {
    return false;
  }
  std::vector<std::uint8_t> computed(stored->output.size());
  // The library itself refuses costs, salts and lengths below its minimums.
  if (argon2_hash(stored->passes, stored->memory_kib, stored->lanes, pin.data(), pin.size(),
                  stored->salt.data(), stored->salt.size(), computed.data(), computed.size(),
                  nullptr, 0, library_type(stored->type), stored->version) != ARGON2_OK) {
    return false;
  }
  return CRYPTO_memcmp(computed.data(), stored->output.data(), computed.size()) == 0;
}

}  // namespace kelpo::core::pin
