#include "hub/plugins/plugin.hpp"

#include <utility>

#include "store/online/plugins.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub::plugins {

PluginCtx::PluginCtx(const store::Store& store, std::string plugin_id, const core::Clock& clock)
    : store_(std::make_shared<const store::Store>(store)),
      plugin_id_(std::move(plugin_id)),
      clock_(&clock) {}

store::StoreResult<std::optional<std::string>> PluginCtx::kv_get(std::string_view key) const {
  KELPO_TRY_ASSIGN(auto connection, store_->acquire());
  return store::plugins::kv_get(connection, plugin_id_, key);
}

store::StoreResult<void> PluginCtx::kv_set(std::string_view key, std::string_view value) const {
  KELPO_TRY_ASSIGN(auto tx, store_->begin());
  KELPO_TRY(store::plugins::kv_set(tx, plugin_id_, key, value, clock_->now_ms()));
  KELPO_TRY(tx.commit());
  return {};
}

store::StoreResult<void> PluginCtx::kv_delete(std::string_view key) const {
  KELPO_TRY_ASSIGN(auto tx, store_->begin());
  KELPO_TRY(store::plugins::kv_delete(tx, plugin_id_, key));
  KELPO_TRY(tx.commit());
  return {};
}

PluginResult<void> Plugin::tick(const PluginCtx&) { return {}; }

PluginResult<core::PluginStatus> Plugin::status(const PluginCtx&) { return core::PluginStatus{}; }

PluginResult<core::PendingConnect> Plugin::connect(const PluginCtx&) {
  return std::unexpected(PluginError::unsupported());
}

PluginResult<void> Plugin::cancel_connect(const PluginCtx&) { return {}; }

PluginResult<void> Plugin::disconnect(const PluginCtx&) {
  return std::unexpected(PluginError::unsupported());
}

PluginResult<void> Plugin::restart(const PluginCtx&) { return {}; }

std::shared_ptr<Plugin> find(const PluginList& plugins, std::string_view id) {
  for (const auto& plugin : plugins) {
    if (plugin && plugin->id() == id) return plugin;
  }
  return nullptr;
}

}  // namespace kelpo::hub::plugins
