#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/validation.hpp"

// Staff PINs: 4 to 6 ASCII digits, never trimmed, stored only as an Argon2id hash.
namespace kelpo::core::pin {

inline constexpr std::size_t kMinLength = 4;
inline constexpr std::size_t kMaxLength = 6;

// Appends at most one error on `field`: `required` when empty, else `digits_only` at the first
// character that is not 0-9 (blanks, signs, non-ASCII digits), else `length`.
void check_pin(FieldErrors& errors, std::string_view field, std::string_view pin);

// Cost of a new hash: Argon2id v19 with its published defaults, 16-byte salt, 32-byte output.
inline constexpr std::uint32_t kMemoryKib = 19456;
inline constexpr std::uint32_t kPasses = 2;
inline constexpr std::uint32_t kLanes = 1;

// Largest costs a stored hash may ask of a verification. Verification takes its costs from the
// stored text, so without a bound a damaged or planted hash could make one sign-in take
// unbounded memory or time; anything above these is a non-match.
inline constexpr std::uint32_t kMaxMemoryKib = 65536;
inline constexpr std::uint32_t kMaxPasses = 10;
inline constexpr std::uint32_t kMaxLanes = 8;
inline constexpr std::size_t kMaxOutputBytes = 128;

// The PHC string of a fresh Argon2id hash of the PIN with a random salt (97 characters).
// Slow and memory-hungry by design: the hub runs it on its PIN hashing pool (pin_hasher.hpp).
// Throws Fault "argon2 hashing with default params cannot fail" if the random source or hashing
// fails.
std::string hash_pin(std::string_view pin);

// Whether the PIN matches the stored PHC string, hashing with the stored algorithm, version,
// costs, salt and output length and comparing in constant time. Any unreadable, foreign or
// over-costly stored text is a plain false. Blocking, like hash_pin.
bool verify_pin(std::string_view pin, std::string_view stored_hash);

// Both functions above work in one memory block per calling thread (19 MiB at the default
// costs), kept for that thread's next hash and wiped after each. This returns it to the system;
// a thread's exit does too.
void release_hash_memory();

}  // namespace kelpo::core::pin
