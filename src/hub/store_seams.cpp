#include "hub/store_seams.hpp"

#include <memory>
#include <utility>

#include "core/devices/device_kind.hpp"
#include "core/enums.hpp"
#include "hub/api/current_device.hpp"
#include "hub/health_facts_cache.hpp"
#include "hub/late_records.hpp"
#include "hub/recent_storage_fault.hpp"
#include "store/db/transaction.hpp"
#include "store/devices/devices.hpp"
#include "store/events.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"
#include "store/stored_hub_identity.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

namespace {

// A device whose stored kind the hub does not know is no device at all: such a token authenticates
// as nothing, rather than as some kind whose routes it was never given.
std::shared_ptr<const CurrentDevice> to_current(core::Device found) {
  if (found.kind == core::DeviceKind::None) return nullptr;
  auto device = std::make_shared<CurrentDevice>();
  device->id = std::move(found.id);
  device->kind = std::string(core::to_text(found.kind));
  device->name = std::move(found.name);
  device->paired_by_name = std::move(found.paired_by_name);
  device->last_seen_at = found.last_seen_at;
  device->last_ip = std::move(found.last_ip);
  device->created_at = found.created_at;
  device->table_id = std::move(found.table_id);
  device->table_name = std::move(found.table_name);
  device->order_mode = std::string(core::to_text(found.order_mode));
  return device;
}

}  // namespace

void connect_store_seams(ServerState& state,
                         const std::optional<std::filesystem::path>& data_folder,
                         std::chrono::nanoseconds fault_fresh) {
  if (!state.store) return;
  const store::Store store = *state.store;  // copies share the pool
  const core::Clock* clock = state.clock;

  // The lookup on a pooled read connection; the sighting on the writer, only when one is due (a
  // device calling from the same address within a minute costs the read alone), after the read
  // connection is given back. Any database failure means no device (401), and is not logged; a
  // failed sighting is ignored.
  state.find_device =
      [store, clock](
          std::string_view token_hash,
          const std::optional<std::string>& peer) -> std::shared_ptr<const CurrentDevice> {
    std::optional<core::Device> found;
    {
      auto connection = store.acquire();
      if (!connection) return nullptr;
      auto read = store::devices::by_token_hash(*connection, token_hash);
      if (!read || !*read) return nullptr;
      found = std::move(**read);
    }
    const std::int64_t now = clock->now_ms();
    const bool due = store::devices::sighting_due(*found, peer, now);
    const std::string id = found->id;
    auto device = to_current(std::move(*found));
    if (device && due) {
      if (auto tx = store.begin()) {
        if (store::devices::touch(*tx, id, peer, now)) (void)tx->commit();
      }
    }
    return device;
  };

  // All three reads on one pooled connection and one snapshot: the route is polled by every
  // device, and each statement outside a transaction takes and releases the file's read locks
  // (system calls). The reads never write: the hub makes its identity at start, on the writer,
  // and a hub that could not (its disk full) answers an empty id rather than a refusal. Between
  // commits the answer comes from memory.
  auto cache = std::make_shared<HealthFactsCache>(
      [store]() -> std::expected<HealthFacts, store::StoreError> {
        HealthFacts facts;
        KELPO_TRY_ASSIGN(auto connection, store.acquire());
        KELPO_TRY_ASSIGN(auto snapshot, store::db::Transaction::begin_deferred(connection));
        KELPO_TRY_ASSIGN(auto hub_id, store::devices::stored_hub_id(snapshot));
        facts.hub_id = std::move(hub_id).value_or(std::string());
        KELPO_TRY_ASSIGN(facts.seq, store::events::latest_seq(snapshot));
        KELPO_TRY_ASSIGN(auto location, store::setup::location(snapshot));
        if (location) facts.name = std::move(location->name);
        return facts;
      });
  // The store keeps its listeners for its life and the cache keeps a copy of the store: a weak
  // reference here leaves no cycle.
  store.on_events_committed([weak = std::weak_ptr<HealthFactsCache>(cache)] {
    if (auto live = weak.lock()) live->invalidate();
  });
  state.health_facts = [cache] { return cache->get(); };
  auto fault =
      std::make_shared<RecentStorageFault>([store] { return store.storage_fault(); }, fault_fresh);
  state.storage_fault = [fault] { return fault->get(); };
  state.late_records = std::make_shared<LateRecords>(store, LateRecords::kRetryEvery, data_folder);
}

}  // namespace kelpo::hub
