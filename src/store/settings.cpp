#include "store/settings.hpp"

#include <string>

#include "core/json/writer.hpp"
#include "store/try.hpp"

namespace kelpo::store::settings {

StoreResult<std::optional<core::json::Json>> get(db::Connection& connection, std::string_view key) {
  KELPO_TRY_ASSIGN(auto text, connection.query("SELECT value FROM setting WHERE key = ?", key)
                                  .fetch_optional_scalar<std::string>());
  if (!text) return std::optional<core::json::Json>{};
  auto value = core::json::parse(*text);
  if (!value) return std::unexpected(StoreError::json("setting", value.error().text()));
  return std::optional<core::json::Json>(std::move(*value));
}

StoreResult<void> set(db::WriteTransaction& connection, std::string_view key,
                      const core::json::Json& value) {
  const std::string text = core::json::to_compact(value);
  KELPO_TRY(connection
                .query("INSERT INTO setting (key, value) VALUES (?, ?)\n"
                       "    ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       key, text)
                .execute());
  return {};
}

}  // namespace kelpo::store::settings
