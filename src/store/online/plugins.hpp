#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// What the hub keeps about its built-in plugins: one `plugin` row each (on or off, a settings
// document), the event-log cursor of each (`plugin_cursor`) and each plugin's private key-value
// storage (`plugin_kv`). Reads take any connection; the switch takes the caller's write
// transaction, appends its event there and never commits. Cursor and key-value writes are
// single statements (the plugin host and the plugins run them on a pooled connection). Foreign
// keys hold a cursor or a key to an existing `plugin` row, so the writes that add one make the
// row first.
namespace kelpo::store::plugins {

// One `plugin` row.
struct PluginRow {
  std::string id;
  bool enabled = false;
  core::json::Json settings;  // any JSON value; nothing of this version writes or uses it
  std::int64_t installed_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const PluginRow&) const = default;
};

// The row of that plugin, or none. Reading never makes a row. A `settings` text that does not
// read fails with the JSON error of "plugin.settings".
StoreResult<std::optional<PluginRow>> get_row(db::Connection& connection, std::string_view id);

// Every row, by id (byte order); the first row that does not read fails the whole list.
StoreResult<std::vector<PluginRow>> list_rows(db::Connection& connection);

// Makes the row (off, settings `{}`, both times `now_ms`) unless it exists; an existing row keeps
// every value.
StoreResult<void> ensure_row(db::Connection& connection, std::string_view id, std::int64_t now_ms);

// Turns the plugin on or off and answers its row after the change. The first switch-on starts
// the cursor at the newest event, before `plugin.updated` is appended, so that event is the
// first the plugin receives; an existing cursor stays, and switching off never touches it.
StoreResult<PluginRow> set_enabled(db::WriteTransaction& tx, std::string_view id, bool enabled,
                                   std::optional<std::string_view> staff_id, std::int64_t now_ms);

// The sequence number of the last event the plugin handled, or none before its first.
StoreResult<std::optional<std::int64_t>> cursor(db::Connection& connection,
                                                std::string_view plugin_id);
// Stores `last_seq` as it is (no comparison with the stored one). The plugin's row must exist.
StoreResult<void> set_cursor(db::Connection& connection, std::string_view plugin_id,
                             std::int64_t last_seq);

// A plugin's private keys. The value is text the store never interprets; a key is never put in
// an event. Setting a key makes the plugin's row first (off) when it has none, which stays even
// if the key's write then fails; deleting a missing key succeeds.
StoreResult<std::optional<std::string>> kv_get(db::Connection& connection,
                                               std::string_view plugin_id, std::string_view key);
StoreResult<void> kv_set(db::Connection& connection, std::string_view plugin_id,
                         std::string_view key, std::string_view value, std::int64_t now_ms);
StoreResult<void> kv_delete(db::Connection& connection, std::string_view plugin_id,
                            std::string_view key);

}  // namespace kelpo::store::plugins
