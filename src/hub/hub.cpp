#include "hub/hub.hpp"

#include <utility>

#include "hub/auth.hpp"
#include "hub/idempotency.hpp"
#include "hub/routes/routes.hpp"
#include "hub/routes/staff_routes.hpp"
#include "hub/server.hpp"
#include "hub/store_seams.hpp"
#include "hub/tls_identity.hpp"

namespace kelpo::hub {

std::shared_ptr<const Router> router(std::shared_ptr<ServerState> state) {
  auto table = std::make_shared<RouteTable>();

  // Public routes: no device token.
  routes::add_health(*table, state);
  routes::add_openapi_json(*table, table);
  // POST /pair and GET /ws join here.

  // Protected routes, one call per route file (setup, sessions, staff, ... in table order).
  routes::add_setup(*table, state);
  // Sessions, staff, overrides and the audit log. Their PIN checks (Argon2) run on the handler
  // pool like every handler, never on a socket thread.
  routes::StaffAuthPtr staff_checks;
  if (state->store) {
    staff_checks = std::make_shared<staff_auth::StaffAuth>(*state->store, *state->clock);
  }
  routes::add_staff_access(*table, staff_checks);

  // Device authentication runs first, then idempotency for POST.
  std::vector<Layer> layers{auth::require_device(state), idempotency::layer(state)};
  return std::make_shared<Router>(std::move(table), std::move(layers));
}

HubHandle::~HubHandle() { shutdown(); }

void HubHandle::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  // 1. The backup timer, the plugin host and the realtime pump stop here once they exist.
  // 2. The network listener stops accepting; connections it accepted end on their own.
  if (network_) network_->abort();
  // 3. The DNS-SD announcement is withdrawn here once it exists.
  // 4. The loopback listener stops and its connections finish.
  if (local_) local_->stop_and_wait();
  network_.reset();
  local_.reset();
  runtime_.reset();
}

std::expected<std::unique_ptr<HubHandle>, std::string> start(HubConfig config) {
  std::unique_ptr<HubHandle> handle(new HubHandle());
  handle->runtime_ = std::make_unique<ServerRuntime>(config.io_threads, config.handler_threads);

  // 1. The loopback listener: without it the hub cannot serve its own interface.
  auto local = handle->runtime_->bind(config.local_host, config.local_port);
  if (!local) return std::unexpected(local.error());
  handle->local_ = std::move(*local);
  handle->local_address_ = handle->local_->address();

  // 2. The TLS identity and the network listener; a failure only turns the network off.
  std::optional<tls::TlsIdentity> identity;
  if (config.data_dir) {
    auto loaded = tls::load_or_create_identity(*config.data_dir);
    if (!loaded) {
      handle->network_error_ = loaded.error();
    } else {
      auto lan = handle->runtime_->bind(config.lan_host, config.lan_port);
      if (!lan) {
        handle->network_error_ = lan.error();
      } else {
        identity = std::move(*loaded);
        handle->network_ = std::move(*lan);
      }
    }
  }

  // 3. The shared state.
  auto state = std::make_shared<ServerState>();
  state->local_token = std::move(config.local_token);
  state->database_path = std::move(config.database_path);
  state->store = std::move(config.store);
  connect_store_seams(*state);
  if (handle->network_) state->fingerprint = identity->fingerprint;
  handle->state_ = state;
  handle->router_ = router(state);
  const auto router_ptr = handle->router_;
  Dispatch dispatch = [router_ptr](Request& request) { return router_ptr->handle(request); };

  // 4. The network server; an identity that cannot form a TLS configuration fails the start.
  if (handle->network_) {
    state->network_port = handle->network_->port();
    if (auto served = handle->network_->serve_tls(*identity, dispatch); !served) {
      handle->stopped_ = true;  // nothing was started
      return std::unexpected(served.error());
    }
    handle->network_address_ = handle->network_->address();
  }
  // 5. The DNS-SD announcement starts here (network up, fingerprint, `announce`).
  // 6-7. The realtime pump, the plugin host and the backup timer start here, then the loopback
  // server.
  handle->local_->serve_plain(std::move(dispatch));
  return handle;
}

}  // namespace kelpo::hub
