#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "hub/plugins/plugin_list.hpp"
#include "hub/store_slot.hpp"
#include "store/storage_fault.hpp"
#include "store/store_error.hpp"

// The shared members are declared here only: a user of one includes its own header
// (hub/realtime/realtime.hpp, devices/bluetooth/printers.hpp, hub/pairing/pairing_slot.hpp,
// core/staff/pin_attempts.hpp, core/staff/pin_hasher.hpp), so an edit of one recompiles only
// its users.
namespace kelpo::core {
class PinAttempts;
}
namespace kelpo::core::pin {
class Hasher;
}
namespace kelpo::devices::bluetooth {
class Printers;
}
namespace kelpo::hub::realtime {
struct Realtime;
}

namespace kelpo::hub {

struct CurrentDevice;
struct HealthFacts;
class PairingSlot;
class LateRecords;
class StartPrints;

// The hub's shared state: one per start, shared by the router, every layer and handler and the
// background tasks. Members that change while serving carry their own synchronisation.
struct ServerState {
  // Each shared member starts as its own default (state.cpp).
  ServerState();
  ~ServerState();
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  // The token the hub's own interface presents on the loopback listener. Never logged.
  std::string local_token;
  std::optional<std::filesystem::path> database_path;
  // The key of the replay store's request hashes (hub/replay_key.hpp). Never logged. `start`
  // puts the data folder's here; the default is random, good for this process only.
  std::string replay_key;
  // SHA-256 of the network certificate; present exactly when the network listener is up.
  std::optional<std::string> fingerprint;
  // The port the network listener listens on; 0 while there is none.
  std::atomic<std::uint16_t> network_port{0};

  // The hub's database. Absent only where a test builds the router without one: every route
  // that needs it then answers 500.
  StoreSlot store;
  // The source of "now" for the layers and handlers; tests pin it.
  const core::Clock* clock = &core::system_clock();

  // Every Argon2 hash of the hub (setup, sign-in, overrides, staff PINs) runs on this pool.
  std::shared_ptr<core::pin::Hasher> pin_hasher;

  // The realtime stream: the broadcast of event frames and the devices with a live session.
  std::shared_ptr<realtime::Realtime> realtime;

  // Seams over the store, filled from `store` at start; tests may set their own.
  // Looks up the live device of a token hash and records its sighting from `peer` (on the
  // writer, only when one is due: store::devices::sighting_due).
  std::function<std::shared_ptr<const CurrentDevice>(std::string_view token_hash,
                                                     const std::optional<std::string>& peer)>
      find_device;
  // Reads the health facts.
  std::function<std::expected<HealthFacts, store::StoreError>()> health_facts;
  // The disk's refusal of writes in force (store::Store::storage_fault), none while writes get
  // through or without a store.
  std::function<std::optional<store::StorageFault>()> storage_fault;
  // Records of printed jobs the disk refused, written once a write gets through (made with the
  // store seams); none without a store.
  std::shared_ptr<LateRecords> late_records;
  // The print jobs an ended start owed, running beside the first requests (made at start).
  std::shared_ptr<StartPrints> start_prints;

  // The hub's plugins, fixed at start: the plugin host and the plugin routes call the same
  // objects. None by default.
  std::shared_ptr<const plugins::PluginList> plugins;

  // The pairing code shown on the main POS, if any: one per hub, in memory only.
  std::shared_ptr<PairingSlot> pairing;

  // The wrong-PIN lockout of sign-ins, overrides and tablets' manager PINs: one table per hub.
  std::shared_ptr<core::PinAttempts> pin_attempts;

  // Bluetooth LE printing: the scan route and every Bluetooth print job go through it. `start`
  // puts one over its configured central here; the default has no adapter (`no_bluetooth`).
  std::shared_ptr<devices::bluetooth::Printers> bluetooth;
};

}  // namespace kelpo::hub
