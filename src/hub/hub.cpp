#include "hub/hub.hpp"

#include <utility>

#include "devices/bluetooth/printers.hpp"
#include "hub/api/auth.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/token.hpp"
#include "hub/backup_task.hpp"
#include "hub/integrity_watch.hpp"
#include "hub/log.hpp"
#include "hub/mdns/announcement.hpp"
#include "hub/net/open_files.hpp"
#include "hub/net/server.hpp"
#include "hub/net/tls_identity.hpp"
#include "hub/outbox.hpp"
#include "hub/plugins/host_task.hpp"
#include "hub/plugins/plugin.hpp"
#include "hub/realtime/pump.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/realtime/services.hpp"
#include "hub/realtime/ws_session.hpp"
#include "hub/replay_key.hpp"
#include "hub/routes/route_table.hpp"
#include "hub/start_prints.hpp"
#include "hub/store_seams.hpp"
#include "store/devices/devices.hpp"
#include "store/made_hub_identity.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

HubConfig::HubConfig() = default;
HubConfig::~HubConfig() = default;
HubConfig::HubConfig(HubConfig&&) noexcept = default;
HubConfig& HubConfig::operator=(HubConfig&&) noexcept = default;

namespace {

// The announcement's identity: the hub id (made on the writer when the start could not) and the
// restaurant's name, "kelpo" before first-run setup or when the location cannot be read, read on
// a pooled connection. Without a store, or when the hub id cannot be read, there is none.
mdns::IdentityReader announce_identity(std::optional<store::Store> store) {
  return [store]() -> std::optional<mdns::Identity> {
    if (!store) return std::nullopt;
    auto hub_id = store::devices::made_hub_id(*store);
    if (!hub_id) return std::nullopt;
    auto connection = store->acquire();
    if (!connection) return std::nullopt;
    auto location = store::setup::location(connection->connection());
    std::string name(mdns::kDefaultRestaurantName);
    if (location && *location) name = (*location)->name;
    return mdns::Identity{*hub_id, name};
  };
}

// Who says hello on the realtime socket: over the network a paired, unrevoked device (its
// sighting recorded without an address); on loopback the hub's own interface with the local
// token. Anything else, a failed lookup included, is nobody.
realtime::ResolveCaller resolve_caller(std::shared_ptr<const ServerState> state) {
  return [state](std::string_view token, bool from_network) -> std::optional<realtime::Caller> {
    if (from_network) {
      if (!state->find_device) return std::nullopt;
      auto device = state->find_device(auth::hash_token(token), std::nullopt);
      if (!device) return std::nullopt;
      return realtime::Caller{std::move(device)};
    }
    if (auth::tokens_equal(token, state->local_token)) return realtime::Caller{nullptr};
    return std::nullopt;
  };
}

// Stores the hub's identity when there is none yet, on the writer, so that no read has to make
// it: /health, which every device polls, never writes.
store::StoreResult<void> make_identity(const store::Store& store) {
  KELPO_TRY(store::devices::made_hub_id(store));
  return {};
}

}  // namespace

std::shared_ptr<const Router> router(std::shared_ptr<ServerState> state) {
  // Device authentication runs on the head, before any body is read; idempotency for POST once
  // the body is in; each route's own frame follows.
  std::vector<HeadCheck> head_checks{auth::require_device(state)};
  std::vector<Layer> layers{idempotency::layer(state)};
  return std::make_shared<Router>(routes::route_table(), std::move(head_checks), std::move(layers),
                                  std::move(state));
}

HubHandle::~HubHandle() { shutdown(); }

void HubHandle::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  // 1. The backup timer stops (a copy in progress finishes first), then the plugin host (a plugin
  // call in progress returns first); the realtime pump stops.
  backups_.reset();
  integrity_.reset();
  plugin_host_.reset();
  pump_.reset();
  // 2. The network listener stops accepting; connections it accepted end on their own.
  if (network_) network_->abort();
  // 3. The DNS-SD announcement is withdrawn (its goodbye waits at most half a second).
  announcement_.reset();
  // 4. The loopback listener stops and its connections finish.
  if (local_) local_->stop_and_wait();
  // 5. The print jobs an ended start owed finish (each within its printer deadline).
  if (state_ && state_->start_prints) state_->start_prints->wait();
  network_.reset();
  local_.reset();
  runtime_.reset();
}

std::expected<std::unique_ptr<HubHandle>, std::string> start(HubConfig config) {
  std::unique_ptr<HubHandle> handle(new HubHandle());
  // Every connection holds a descriptor; the network listener's bound follows from how many the
  // process may hold.
  const auto open_files = raise_open_file_limit();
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
  if (config.replay_key) state->replay_key = std::move(*config.replay_key);
  if (config.store) state->store.emplace(std::move(*config.store));
  state->clock = config.clock;
  state->plugins = std::make_shared<const plugins::PluginList>(std::move(config.plugins));
  state->bluetooth = std::make_shared<devices::bluetooth::Printers>(
      std::move(config.bluetooth), devices::bluetooth::system_pacer());
  connect_store_seams(*state, config.data_dir);
  // Rows of older versions hold a body's plain SHA-256, against which a copy of the database
  // would let anyone test guesses of a staff PIN: they are keyed before the first request.
  if (state->store) {
    // Before the plain hashes are keyed with this hub's key, which can check them.
    if (auto marked = mark_hashes_of_other_keys(*state->store, state->replay_key); !marked) {
      logger()->warn("cannot check the replay store's key: {}", marked.error().text());
    } else if (*marked > 0) {
      logger()->info("replay store: {} requests stored under another replay key cannot be checked",
                     *marked);
    }
    auto keyed = idempotency::key_plain_hashes(*state->store, state->replay_key);
    if (!keyed) {
      logger()->warn("cannot key the replay store's older request hashes: {}",
                     keyed.error().text());
    } else if (*keyed > 0) {
      logger()->info("replay store: {} older request hashes keyed", *keyed);
    }
  }
  if (state->store) {
    // On a full disk the identity waits for a start or a write (a pairing) that can store it;
    // the refused write leaves the disk's refusal in force, which /health reports.
    if (auto made = make_identity(*state->store); !made) {
      logger()->warn("cannot store the hub's identity: {}", made.error().text());
    }
    // What an ended start of this hub still owed the printers (tickets, receipts) runs once,
    // beside the first requests: a retry of the same request waits for its jobs' outcome. No
    // drawer opens here. A database copied from another hub or data folder owes nothing here.
    std::optional<std::string> owing_hub;
    if (config.data_dir) owing_hub = outbox::owing_hub_of(state->replay_key, *config.data_dir);
    state->start_prints = std::make_shared<StartPrints>(
        *state->store, state->bluetooth, state->late_records, state->clock->now_ms(), owing_hub);
  }
  if (handle->network_) {
    state->fingerprint = identity->fingerprint;
    state->realtime->end_connections = handle->network_->device_revoked();
    // What the hub learned of its devices' addresses before this start: a flood that holds every
    // place for strangers from the first second on never makes strangers of a device's reconnect
    // from there. A hint only: the token the device proves confirms it.
    if (state->store) {
      auto addresses =
          [&]() -> store::StoreResult<std::vector<std::pair<std::string, std::string>>> {
        KELPO_TRY_ASSIGN(auto connection, state->store->acquire());
        return store::devices::sighted_addresses(connection.connection());
      }();
      if (addresses) {
        handle->network_->hint_addresses(*addresses);
      } else {
        logger()->warn("cannot read the devices' last addresses: {}", addresses.error().text());
      }
    }
  }
  handle->state_ = state;
  handle->router_ = router(state);
  const auto router_ptr = handle->router_;
  const Dispatch dispatch{[router_ptr](Request& request) { return router_ptr->admit(request); },
                          [router_ptr](Request& request) { return router_ptr->answer(request); }};

  // The realtime WebSocket on both listeners; its sessions read the store when there is one.
  std::shared_ptr<const realtime::Services> realtime_services;
  if (state->store) {
    realtime_services =
        std::make_shared<const realtime::Services>(realtime::store_services(*state->store));
  }
  realtime::SessionHost::Options websocket_options;
  websocket_options.hello_timeout = config.realtime_hello_timeout;
  websocket_options.idle_timeout = config.realtime_idle_timeout;
  auto websocket = std::make_shared<realtime::SessionHost>(
      state->realtime, realtime_services, resolve_caller(state), websocket_options);
  handle->local_->set_websocket_host(websocket);
  if (handle->network_) handle->network_->set_websocket_host(websocket);

  // The realtime pump, before either listener serves: it takes its place in the log now, so
  // every event committed after a session's welcome reaches the session.
  if (realtime_services) {
    handle->pump_ =
        std::make_unique<realtime::Pump>(realtime_services->events, state->realtime->broadcast);
  }

  // 4. The network server; an identity that cannot form a TLS configuration fails the start.
  if (handle->network_) {
    state->network_port = handle->network_->port();
    if (auto served =
            handle->network_->serve_tls(*identity, dispatch, network_connection_limits(open_files));
        !served) {
      handle->stopped_ = true;  // nothing was started
      return std::unexpected(served.error());
    }
    handle->network_address_ = handle->network_->address();
  }
  // 5. The DNS-SD announcement: only with the network listener up and its fingerprint.
  if (handle->network_ && state->fingerprint && config.announce) {
    handle->announcement_ = std::make_unique<mdns::AnnouncementTask>(
        announce_identity(state->store ? std::optional<store::Store>(*state->store) : std::nullopt),
        state->network_port.load(), *state->fingerprint, mdns::AnnouncementTask::Options{});
  }
  // 6. The backup timer and the plugin host, then the loopback server.
  if (state->store) {
    handle->integrity_ = std::make_unique<IntegrityWatch>(*state->store);
    handle->backups_ =
        std::make_unique<BackupTask>(*state->store, *state->clock, config.backup_period);
    handle->plugin_host_ = std::make_unique<plugins::HostTask>(
        std::make_unique<plugins::PluginHost>(*state->store, state->plugins, *state->clock),
        config.plugin_period);
  }
  handle->local_->serve_plain(dispatch);
  return handle;
}

}  // namespace kelpo::hub
