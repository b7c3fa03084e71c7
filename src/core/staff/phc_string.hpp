#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The PHC string form of an Argon2 hash:
//   $argon2id$v=19$m=19456,t=2,p=1$<salt>$<output>
// with salt and output in unpadded standard Base64. Read here rather than by libargon2 because
// its reader takes a missing "v=" as version 16, where our stored texts mean 19.
namespace kelpo::core::phc {

enum class Argon2Type { d, i, id };

struct Argon2Hash {
  Argon2Type type = Argon2Type::id;
  std::uint32_t version = 0x13;
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> output;

  bool operator==(const Argon2Hash&) const = default;
};

// None unless the text is a whole, well-formed Argon2 PHC string: algorithm argon2id, argon2i
// or argon2d; optional v=16 or v=19 (absent means 19); exactly the parameters m, t and p, in
// that order, as plain decimals; a non-empty salt and a non-empty output.
std::optional<Argon2Hash> parse(std::string_view text);

// The PHC string of a hash, always with its "v=" field.
std::string format(const Argon2Hash& hash);

// Standard alphabet, no padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// None for characters outside the alphabet, padding, an impossible length or stray low bits.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kelpo::core::phc
