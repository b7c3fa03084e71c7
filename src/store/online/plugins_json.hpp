#pragma once

#include <string_view>

#include "core/json/value.hpp"
#include "store/store_error.hpp"

// A plugin's stored settings (`plugin`.`settings`): one JSON value of any kind, `{}` unless
// something wrote another.
namespace kelpo::store::plugins {

// The column's name in the store's JSON error.
inline constexpr const char* kSettingsContext = "plugin.settings";

// The settings as a generic value (members by name, the last of a repeated name kept). A text
// that does not read fails the plugin row read with the JSON error of "plugin.settings".
StoreResult<core::json::Json> read_settings_column(std::string_view text);

}  // namespace kelpo::store::plugins
