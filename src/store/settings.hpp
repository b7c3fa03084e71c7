#pragma once

// The hub's configuration: one row of `setting` per key, its value a JSON text in value form
// (object members sorted by name). Nothing is cached: every reader reads the row when it needs
// the value. Every operation runs on the caller's connection or transaction and commits nothing.

#include <optional>
#include <string_view>
#include <utility>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::settings {

// The keys of the `setting` table; no other key is written.
inline constexpr std::string_view kHubId = "hub_id";
inline constexpr std::string_view kInventory = "inventory";
inline constexpr std::string_view kReceipt = "receipt";
inline constexpr std::string_view kBackup = "backup";
inline constexpr std::string_view kBackupLastAt = "backup.last_at";
inline constexpr std::string_view kBackupLastError = "backup.last_error";

// The stored value of `key`, or nothing when the key has no row. A text the JSON reader
// refuses is the JSON error of "setting".
StoreResult<std::optional<core::json::Json>> get(db::Connection& connection, std::string_view key);

// Stores `value` under `key` as its compact text, replacing any earlier value.
StoreResult<void> set(db::WriteTransaction& connection, std::string_view key,
                      const core::json::Json& value);

// A settings record stored under `key`: its defaults when the key has no row, the whole
// default record when the stored value does not fit the record (nothing is kept of it), and
// missing members at their defaults. Only a text that is not JSON at all is an error.
template <class T>
StoreResult<T> read_record(db::Connection& connection, std::string_view key) {
  auto value = get(connection, key);
  if (!value) return std::unexpected(std::move(value).error());
  if (!*value) return T{};
  return core::read_stored_setting<T>(**value);
}

}  // namespace kelpo::store::settings
