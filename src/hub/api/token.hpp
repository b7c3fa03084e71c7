#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelpo::hub {

// Fills the bytes from the operating system's randomness; stops the program when it fails.
void fill_random(std::span<unsigned char> bytes);

// A new secret token: 32 bytes of the operating system's randomness as 64 lowercase hex digits.
// Stops the program when the generator fails.
std::string new_token();

// Each byte as two lowercase hexadecimal digits.
std::string hex_encode(std::string_view bytes);

// SHA-256 of the bytes, hex-encoded (64 characters).
std::string sha256_hex(std::string_view bytes);

namespace auth {

// What the database stores for a token: SHA-256 of its text exactly as given.
std::string hash_token(std::string_view token);

}  // namespace auth

}  // namespace kelpo::hub
