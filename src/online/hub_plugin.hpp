#pragma once

#include <memory>
#include <string>

#include "core/clock.hpp"
#include "hub/plugins/plugin.hpp"
#include "online/http_client.hpp"
#include "online/plugin.hpp"
#include "online/token_seal.hpp"
#include "store/store.hpp"

// The online-ordering link as one of the hub's plugins ("kelpo_online"). The plugin host and the
// plugin routes call it from their own threads and block until each call is done; the work runs
// on the link's own runtime thread, and every network step carries its own deadline (15 s per
// request, 3 s for the offline heartbeat of `restart`), so no call holds its caller longer.
// Failures come back as the hub's plugin errors, kind for kind.
namespace kelpo::online {

// What the hub's start gives the link.
struct OnlineSettings {
  // The service's base address (https, or http to loopback only).
  std::string base_url;
  // Certificates trusted besides the system's roots and the cleartext channel switch: for a
  // developer's or a test's own service only.
  HttpOptions http;
};

class HubPlugin : public hub::plugins::Plugin {
 public:
  // `clock` outlives the plugin; the sealer keeps the hub token unreadable outside this machine.
  HubPlugin(OnlineSettings settings, store::Store store, const core::Clock& clock,
            TokenSealer sealer);
  // Stops the link's tasks and its runtime thread.
  ~HubPlugin() override;

  std::string_view id() const override { return kPluginId; }
  hub::plugins::PluginResult<void> on_event(const hub::plugins::PluginCtx& ctx,
                                            const store::Event& event) override;
  hub::plugins::PluginResult<void> tick(const hub::plugins::PluginCtx& ctx) override;
  hub::plugins::PluginResult<core::PluginStatus> status(
      const hub::plugins::PluginCtx& ctx) override;
  hub::plugins::PluginResult<core::PendingConnect> connect(
      const hub::plugins::PluginCtx& ctx) override;
  hub::plugins::PluginResult<void> cancel_connect(const hub::plugins::PluginCtx& ctx) override;
  hub::plugins::PluginResult<void> disconnect(const hub::plugins::PluginCtx& ctx) override;
  hub::plugins::PluginResult<void> restart(const hub::plugins::PluginCtx& ctx) override;

  const std::shared_ptr<Shared>& shared() const { return link_->shared(); }

 private:
  // Declared first, so that its thread stops after everything its tasks use.
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<OnlinePlugin> link_;
};

}  // namespace kelpo::online
