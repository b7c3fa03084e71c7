#pragma once

#include <string>
#include <string_view>

#include "core/settings/records.hpp"
#include "core/validation.hpp"

// Shape check of the receipt settings.
namespace kelpo::core::settings {

inline constexpr std::size_t kReceiptTextLimit = 400;

// Line breaks made single line feeds (CR LF becomes LF), then the whole text trimmed. Blanks
// inside and at the ends of inner lines stay.
std::string normalize_receipt_text(std::string_view text);

// Header and footer normalised, at most 400 characters each (line feeds count).
Validated<ReceiptSettings> validate_receipt(ReceiptSettings input);

}  // namespace kelpo::core::settings
