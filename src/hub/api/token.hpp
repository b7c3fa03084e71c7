#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/digest.hpp"

namespace kelpo::hub {

// The terminal side makes and hashes the same texts, so these live in core.
using core::fill_random;
using core::hex_encode;
using core::new_token;
using core::sha256_hex;

namespace auth {

// What the database stores for a token: SHA-256 of its text exactly as given.
std::string hash_token(std::string_view token);

}  // namespace auth

}  // namespace kelpo::hub
