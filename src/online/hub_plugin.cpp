#include "online/hub_plugin.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "online/periodic.hpp"
#include "online/plugin_error_map.hpp"
#include "online/plugin_kv.hpp"
#include "online/progress.hpp"
#include "online/store_pre_orders.hpp"
#include "online/supervisor.hpp"
#include "store/store.hpp"

namespace kelpo::online {

namespace {

using hub::plugins::PluginCtx;
using hub::plugins::PluginResult;

// Runs a coroutine of the link on its runtime and waits for it. Never called on the runtime's
// own thread (the host and the handlers have their own).
template <class Awaitable>
auto wait_for(Runtime& runtime, Awaitable awaitable) {
  return boost::asio::co_spawn(runtime.executor(), std::move(awaitable), boost::asio::use_future)
      .get();
}

template <class T>
PluginResult<T> converted(std::expected<T, Error> result) {
  if (!result) return std::unexpected(to_plugin_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

HubPlugin::HubPlugin(OnlineSettings settings, store::Store store, const core::Clock& clock,
                     TokenSealer sealer)
    : runtime_(std::make_unique<Runtime>()) {
  auto shared = std::make_shared<Shared>();
  shared->http = std::make_shared<HttpClient>(std::move(settings.http));
  shared->executor = runtime_->executor();
  shared->store.emplace(store::Store(store));
  shared->kv = std::make_shared<PluginKeyValues>(PluginCtx(store, std::string(kPluginId), clock));
  shared->sealer = std::move(sealer);
  shared->clock = &clock;
  shared->pre_orders = std::make_shared<StorePreOrders>(store, clock);
  link_ = std::make_unique<OnlinePlugin>(std::move(settings.base_url), std::move(shared));
}

HubPlugin::~HubPlugin() {
  link_->cancel_connect();
  stop_tasks(*link_->shared());
}

PluginResult<void> HubPlugin::on_event(const PluginCtx& ctx, const store::Event& event) {
  return converted(wait_for(*runtime_, report_event(link_->shared(), ctx.store(), event)));
}

PluginResult<void> HubPlugin::tick(const PluginCtx& ctx) {
  return converted(wait_for(*runtime_, periodic_turn(link_->shared(), ctx.store(), ctx.clock())));
}

PluginResult<core::PluginStatus> HubPlugin::status(const PluginCtx&) {
  auto status = link_->status();
  if (!status) return std::unexpected(to_plugin_error(status.error()));
  core::PluginStatus out{
      .connected = status->connected, .online = status->online, .pending = std::nullopt};
  if (status->pending) {
    out.pending = core::PendingConnect{status->pending->user_code, status->pending->verify_url,
                                       status->pending->expires_at};
  }
  return out;
}

PluginResult<core::PendingConnect> HubPlugin::connect(const PluginCtx&) {
  auto shown = wait_for(*runtime_, link_->connect());
  if (!shown) return std::unexpected(to_plugin_error(shown.error()));
  return core::PendingConnect{shown->user_code, shown->verify_url, shown->expires_at};
}

PluginResult<void> HubPlugin::cancel_connect(const PluginCtx&) {
  link_->cancel_connect();
  return {};
}

PluginResult<void> HubPlugin::disconnect(const PluginCtx&) {
  return converted(wait_for(*runtime_, link_->disconnect()));
}

PluginResult<void> HubPlugin::restart(const PluginCtx&) {
  wait_for(*runtime_, link_->restart());
  return {};
}

}  // namespace kelpo::online
