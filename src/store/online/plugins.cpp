#include "store/online/plugins.hpp"

#include <string>
#include <utility>

#include "core/json/record.hpp"
#include "core/json/write.hpp"

#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/online/plugins_json.hpp"
#include "store/try.hpp"

namespace kelpo::store::plugins {

namespace {

using core::json::Json;

// One column list for the read of one row and for the list, so the two cannot drift apart.
constexpr std::string_view kColumns = "SELECT id, enabled, settings, installed_at, updated_at ";

// One stored plugin; its settings come as JSON text.
struct StoredPlugin {
  PluginRow plugin;
  std::string settings;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.plugin.id);
    visit("enabled", r.plugin.enabled);
    visit("settings", r.settings);
    visit("installed_at", r.plugin.installed_at);
    visit("updated_at", r.plugin.updated_at);
  }

  // Settings that do not read fail the read.
  StoreResult<PluginRow> record() && {
    KELPO_TRY_ASSIGN(plugin.settings, read_settings_column(settings));
    return std::move(plugin);
  }
};

// The payload of a plugin switched on or off.
struct PluginSwitched {
  bool enabled = false;
  std::string id;
};
constexpr auto describe(core::json::For<PluginSwitched>) {
  using core::json::field;
  return core::json::record<PluginSwitched>("PluginSwitched",
                                            field("enabled", &PluginSwitched::enabled),
                                            field("id", &PluginSwitched::id));
}

}  // namespace

StoreResult<std::optional<PluginRow>> get_row(db::Connection& connection, std::string_view id) {
  const std::string sql = std::string(kColumns) + "FROM plugin WHERE id = ?";
  KELPO_TRY_ASSIGN(auto stored, connection.query(sql, id).fetch_optional<StoredPlugin>());
  if (!stored) return std::optional<PluginRow>();
  KELPO_TRY_ASSIGN(auto row, std::move(*stored).record());
  return std::optional<PluginRow>(std::move(row));
}

StoreResult<std::vector<PluginRow>> list_rows(db::Connection& connection) {
  const std::string sql = std::string(kColumns) + "FROM plugin ORDER BY id";
  KELPO_TRY_ASSIGN(auto stored, connection.query(sql).fetch_all<StoredPlugin>());
  std::vector<PluginRow> rows;
  rows.reserve(stored.size());
  for (auto& one : stored) {
    KELPO_TRY_ASSIGN(auto row, std::move(one).record());
    rows.push_back(std::move(row));
  }
  return rows;
}

StoreResult<void> ensure_row(db::Connection& connection, std::string_view id, std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("INSERT INTO plugin (id, installed_at, updated_at) VALUES (?, ?, ?)\n"
                       "ON CONFLICT (id) DO NOTHING",
                       id, now_ms, now_ms)
                .execute());
  return {};
}

StoreResult<PluginRow> set_enabled(db::WriteTransaction& tx, std::string_view id, bool enabled,
                                   std::optional<std::string_view> staff_id, std::int64_t now_ms) {
  KELPO_TRY(ensure_row(tx, id, now_ms));
  KELPO_TRY(tx.query("UPDATE plugin SET enabled = ?, updated_at = ? WHERE id = ?",
                     std::int64_t{enabled ? 1 : 0}, now_ms, id)
                .execute());
  if (enabled) {
    // Decided inside the transaction, so two switch-ons at once cannot both start the cursor;
    // taken before the event below, so that event is the first the plugin receives.
    KELPO_TRY_ASSIGN(auto existing, cursor(tx, id));
    if (!existing) {
      KELPO_TRY_ASSIGN(const std::int64_t newest, events::latest_seq(tx));
      KELPO_TRY(set_cursor(tx, id, newest));
    }
  }
  KELPO_TRY(
      events::append(tx, {.type = EventType::PluginUpdated,
                          .entity_id = id,
                          .payload = core::json::to_json(PluginSwitched{enabled, std::string(id)}),
                          .staff_id = staff_id}));
  KELPO_TRY_ASSIGN(auto row, get_row(tx, id));
  if (!row) return std::unexpected(StoreError(db::Error::row_not_found()));
  return std::move(*row);
}

StoreResult<std::optional<std::int64_t>> cursor(db::Connection& connection,
                                                std::string_view plugin_id) {
  KELPO_TRY_ASSIGN(
      auto seq,
      connection.query("SELECT last_seq FROM plugin_cursor WHERE plugin_id = ?", plugin_id)
          .fetch_optional_scalar<std::int64_t>());
  return seq;
}

StoreResult<void> set_cursor(db::Connection& connection, std::string_view plugin_id,
                             std::int64_t last_seq) {
  KELPO_TRY(connection
                .query("INSERT INTO plugin_cursor (plugin_id, last_seq) VALUES (?, ?)\n"
                       "ON CONFLICT (plugin_id) DO UPDATE SET last_seq = excluded.last_seq",
                       plugin_id, last_seq)
                .execute());
  return {};
}

StoreResult<std::optional<std::string>> kv_get(db::Connection& connection,
                                               std::string_view plugin_id, std::string_view key) {
  KELPO_TRY_ASSIGN(
      auto value,
      connection
          .query("SELECT value FROM plugin_kv WHERE plugin_id = ? AND key = ?", plugin_id, key)
          .fetch_optional_scalar<std::string>());
  return value;
}

StoreResult<void> kv_set(db::Connection& connection, std::string_view plugin_id,
                         std::string_view key, std::string_view value, std::int64_t now_ms) {
  KELPO_TRY(ensure_row(connection, plugin_id, now_ms));
  KELPO_TRY(connection
                .query("INSERT INTO plugin_kv (plugin_id, key, value) VALUES (?, ?, ?)\n"
                       "ON CONFLICT (plugin_id, key) DO UPDATE SET value = excluded.value",
                       plugin_id, key, value)
                .execute());
  return {};
}

StoreResult<void> kv_delete(db::Connection& connection, std::string_view plugin_id,
                            std::string_view key) {
  KELPO_TRY(
      connection.query("DELETE FROM plugin_kv WHERE plugin_id = ? AND key = ?", plugin_id, key)
          .execute());
  return {};
}

}  // namespace kelpo::store::plugins
