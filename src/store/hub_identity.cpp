#include "store/hub_identity.hpp"
#include "store/stored_hub_identity.hpp"

#include "core/id.hpp"
#include "core/json/writer.hpp"
#include "store/settings.hpp"
#include "store/try.hpp"

namespace kelpo::store::devices {
namespace {

std::optional<std::string> as_identity(const std::optional<core::json::Json>& value) {
  if (value && value->is_string()) return value->as_string();
  return std::nullopt;
}

}  // namespace

StoreResult<std::optional<std::string>> stored_hub_id(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto stored, settings::get(connection, settings::kHubId));
  return as_identity(stored);
}

StoreResult<std::string> hub_id(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto stored, settings::get(connection, settings::kHubId));
  if (auto id = as_identity(stored)) return std::move(*id);

  // Another connection may make its own identity between our read and this write: the write
  // replaces only a value that is still no string, and the stored one is what we answer.
  const std::string made = core::json::to_compact(core::json::Json(core::id::new_id()));
  KELPO_TRY(connection
                .query("INSERT INTO setting (key, value) VALUES (?, ?)\n"
                       "    ON CONFLICT (key) DO UPDATE SET value = excluded.value\n"
                       "    WHERE json_type(setting.value) IS NOT 'text'",
                       settings::kHubId, made)
                .execute());
  KELPO_TRY_ASSIGN(stored, settings::get(connection, settings::kHubId));
  if (auto id = as_identity(stored)) return std::move(*id);
  return std::unexpected(db::Error::row_not_found());
}

}  // namespace kelpo::store::devices
