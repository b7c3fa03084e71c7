#pragma once

#include <string_view>

#include "core/validation.hpp"

// Staff PINs: 4 to 6 ASCII digits, never trimmed, stored only as an Argon2id hash.
namespace kelpo::core::pin {

inline constexpr std::size_t kMinLength = 4;
inline constexpr std::size_t kMaxLength = 6;

// Appends at most one error on `field`: `required` when empty, else `digits_only` at the first
// character that is not 0-9 (blanks, signs, non-ASCII digits), else `length`.
void check_pin(FieldErrors& errors, std::string_view field, std::string_view pin);

}  // namespace kelpo::core::pin
