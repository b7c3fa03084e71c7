#pragma once

#include <span>
#include <string>
#include <string_view>

// Digests, secret tokens and their comparison, shared by the hub and the terminal side.
namespace kelpo::core {

// Fills the bytes from the operating system's randomness; stops the program with "OS random
// number generator unavailable" when the generator fails.
void fill_random(std::span<unsigned char> bytes);

// A new secret token: 32 bytes of the operating system's randomness as 64 lowercase hex digits.
// Stops the program with "OS random number generator unavailable" when the generator fails.
std::string new_token();

// Each byte as two lowercase hexadecimal digits.
std::string hex_encode(std::string_view bytes);

// SHA-256 of the bytes, hex-encoded (64 characters). A certificate's fingerprint is this of its
// DER bytes.
std::string sha256_hex(std::string_view bytes);

// HMAC-SHA-256 of the bytes under `key`, hex-encoded (64 characters).
std::string hmac_sha256_hex(std::string_view key, std::string_view bytes);

// Whether the two texts are equal, taking the same time whatever bytes differ, so that a caller
// guessing a secret learns nothing from how fast a wrong guess is refused. Only the length may
// show.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kelpo::core
