#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "devices/bluetooth/central.hpp"
#include "hub/api/router.hpp"
#include "hub/plugins/plugin.hpp"
#include "hub/state.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

// What the boot hands to `start`. Moved, never copied: it holds the store. Its special members
// are in hub.cpp, which sees the store's definition, so that this header need not.
struct HubConfig {
  HubConfig();
  ~HubConfig();
  HubConfig(HubConfig&&) noexcept;
  HubConfig& operator=(HubConfig&&) noexcept;

  std::string local_token;  // a fresh `new_token()` per boot
  std::optional<std::filesystem::path> database_path;
  // The data folder's replay key (load_or_create_replay_key), which must outlive restarts for a
  // retry to replay what an earlier run answered; without one the hub makes a key of its own
  // that dies with it.
  std::optional<std::string> replay_key;
  // The opened store. Without one (tests of the network half only) every route that needs the
  // database answers 500 and no device authenticates.
  std::unique_ptr<store::Store> store;
  // Realtime WebSocket limits: the hello must come within the first, then the client must send
  // something at least once per the second.
  std::chrono::milliseconds realtime_hello_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds realtime_idle_timeout{std::chrono::seconds(45)};
  // The TLS identity lives here; without it the hub runs without a network listener.
  std::optional<std::filesystem::path> data_dir;
  std::string lan_host = "0.0.0.0";
  std::uint16_t lan_port = 7420;
  bool announce = true;
  std::string local_host = "127.0.0.1";
  std::uint16_t local_port = 0;  // the system picks a free port
  // Up to four of the I/O threads run requests themselves, one only serves sockets, and the
  // handler threads take the requests beyond (ServerRuntime). Together they stay below the
  // store's read connections (store::Store::kReadConnections), so no request waits for one;
  // the handler threads alone stay above the PIN hasher's threads and queue.
  std::size_t io_threads = 5;
  std::size_t handler_threads = 7;
  // The source of "now" for the handlers and the scheduled backups; tests pin it. Must outlive
  // the hub.
  const core::Clock* clock = &core::system_clock();
  // How often the scheduled backup task looks whether a backup is due.
  std::chrono::milliseconds backup_period{std::chrono::seconds(60)};
  // The plugins the hub runs, in the order the host visits them (the app puts the online-ordering
  // plugin here); none without a store. How often the plugin host runs its pass.
  plugins::PluginList plugins;
  std::chrono::milliseconds plugin_period{std::chrono::seconds(1)};
  // The Bluetooth LE central that Bluetooth printers are reached through (the app gives BlueZ's);
  // the default has no adapter, so every Bluetooth operation answers `no_bluetooth`.
  std::shared_ptr<devices::bluetooth::BleCentral> bluetooth = devices::bluetooth::no_central();
};

class ServerRuntime;
class Listener;
class BackupTask;
class IntegrityWatch;
namespace plugins {
class HostTask;
}
namespace mdns {
class AnnouncementTask;
}
namespace realtime {
class Pump;
}

// A running hub. `shutdown` (or destruction) stops it.
class HubHandle {
 public:
  ~HubHandle();
  HubHandle(const HubHandle&) = delete;
  HubHandle& operator=(const HubHandle&) = delete;

  const std::string& local_token() const { return state_->local_token; }
  // Why the network listener is off; absent when it is up or when no data folder was given.
  const std::optional<std::string>& network_error() const { return network_error_; }
  const std::optional<std::string>& fingerprint() const { return state_->fingerprint; }
  // "127.0.0.1:port" of the loopback listener.
  const std::string& local_address() const { return local_address_; }
  // "ip:port" of the network listener, when it is up.
  const std::optional<std::string>& network_address() const { return network_address_; }
  std::shared_ptr<const ServerState> state() const { return state_; }

  // Stops, in order: the background tasks, the network listener (open connections carry on),
  // the DNS-SD announcement, then the loopback listener, waiting for its connections to end.
  void shutdown();

 private:
  friend std::expected<std::unique_ptr<HubHandle>, std::string> start(HubConfig config);
  HubHandle() = default;

  std::unique_ptr<ServerRuntime> runtime_;
  std::unique_ptr<Listener> local_;
  std::unique_ptr<Listener> network_;
  std::unique_ptr<mdns::AnnouncementTask> announcement_;
  std::unique_ptr<realtime::Pump> pump_;
  std::unique_ptr<BackupTask> backups_;
  std::unique_ptr<IntegrityWatch> integrity_;
  std::unique_ptr<plugins::HostTask> plugin_host_;
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<const Router> router_;
  std::optional<std::string> network_error_;
  std::string local_address_;
  std::optional<std::string> network_address_;
  bool stopped_ = false;
};

// The complete router over the shared state: every route below /api/v1, device authentication
// (and idempotency) around the protected ones, the fallback and the cross-origin layer.
std::shared_ptr<const Router> router(std::shared_ptr<ServerState> state);

// Binds the loopback listener (failure ends the start), loads or makes the TLS identity and
// binds the network listener (failure leaves the hub local-only, with the reason in
// `network_error`), then serves both.
std::expected<std::unique_ptr<HubHandle>, std::string> start(HubConfig config);

}  // namespace kelpo::hub
