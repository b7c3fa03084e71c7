#include "store/online/plugins_json.hpp"

namespace kelpo::store::plugins {

StoreResult<core::json::Json> read_settings_column(std::string_view text) {
  auto value = core::json::parse(text);
  if (!value) return std::unexpected(StoreError::json(kSettingsContext, value.error().text()));
  return std::move(*value);
}

}  // namespace kelpo::store::plugins
