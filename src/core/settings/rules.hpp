#pragma once

#include <string>
#include <string_view>

#include "core/settings/records.hpp"
#include "core/validation.hpp"

// Shape checks of the receipt and backup settings.
namespace kelpo::core::settings {

inline constexpr std::size_t kReceiptTextLimit = 400;

// Line breaks made single line feeds (CR LF becomes LF), then the whole text trimmed. Blanks
// inside and at the ends of inner lines stay.
std::string normalize_receipt_text(std::string_view text);

// Header and footer normalised, at most 400 characters each (line feeds count).
Validated<ReceiptSettings> validate_receipt(ReceiptSettings input);

inline constexpr std::size_t kBackupFolderLimit = 500;

// The backup settings to store, every failure collected in this order: `folder` trimmed (blank
// becomes none), more than 500 characters `too_long`; `time` not "HH:MM" `invalid`;
// `everyHours` outside 1..24 and `keep` outside 1..365 `out_of_range`. Checked whatever the
// schedule, so switching a schedule on later never finds a bad value stored.
Validated<BackupSettings> validate_backup(BackupSettings input);

}  // namespace kelpo::core::settings
