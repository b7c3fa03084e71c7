#pragma once

#include "hub/plugins/plugin.hpp"
#include "online/key_values.hpp"

// The link's keys on the hub's `plugin_kv` rows, filed under the plugin's id through the
// plugin's context (a copy of the hub's store handle, the id and the clock). Any thread; each
// call takes a pooled connection for its own statement or transaction.
namespace kelpo::online {

class PluginKeyValues : public KeyValues {
 public:
  explicit PluginKeyValues(hub::plugins::PluginCtx ctx) : ctx_(std::move(ctx)) {}

  store::StoreResult<std::optional<std::string>> get(std::string_view key) override {
    return ctx_.kv_get(key);
  }
  // One write transaction: the hub token and the link it belongs to are stored together.
  store::StoreResult<void> set(std::vector<std::pair<std::string, std::string>> pairs) override;
  store::StoreResult<void> remove(std::string_view key) override { return ctx_.kv_delete(key); }
  store::StoreResult<std::vector<bool>> keep_dead_letters(
      const std::vector<core::DeadLetter>& letters) override;

 private:
  hub::plugins::PluginCtx ctx_;
};

}  // namespace kelpo::online
