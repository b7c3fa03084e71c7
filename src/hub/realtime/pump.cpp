#include "hub/realtime/pump.hpp"

#include "core/thread_name.hpp"
#include "store/store.hpp"

namespace kelpo::hub::realtime {

EventSource store_event_source(store::Store store) {
  EventSource source;
  source.latest_seq = [store]() -> std::expected<std::int64_t, std::string> {
    auto connection = store.acquire();
    if (!connection) return std::unexpected(connection.error().text());
    auto latest = store::events::latest_seq(*connection);
    if (!latest) return std::unexpected(latest.error().text());
    return *latest;
  };
  source.since = [store](
                     std::int64_t after,
                     std::int64_t limit) -> std::expected<std::vector<store::Event>, std::string> {
    auto connection = store.acquire();
    if (!connection) return std::unexpected(connection.error().text());
    auto rows = store::events::since(*connection, after, limit);
    if (!rows) return std::unexpected(rows.error().text());
    return std::move(*rows);
  };
  source.on_commit = [store](std::function<void()> wake) {
    store.on_events_committed(std::move(wake));
  };
  return source;
}

PumpCore::PumpCore(EventSource source, std::shared_ptr<Broadcast> broadcast)
    : source_(std::move(source)), broadcast_(std::move(broadcast)) {}

bool PumpCore::tick() {
  if (!cursor_) {
    auto latest = source_.latest_seq();
    if (!latest) return false;  // tried again on the next tick
    cursor_ = *latest;
  }
  auto rows = source_.since(*cursor_, kPumpBatch);
  if (!rows) return false;  // the cursor stays; the next tick reads from the same point
  for (const auto& row : *rows) {
    broadcast_->send(event_frame(row));  // with no session the frame is simply dropped
    cursor_ = row.seq;
  }
  return static_cast<std::int64_t>(rows->size()) >= kPumpBatch;
}

Pump::Pump(EventSource source, std::shared_ptr<Broadcast> broadcast,
           std::chrono::milliseconds period, ThreadStart thread_start) {
  if (source.on_commit) {
    source.on_commit([weak = std::weak_ptr<Wake>(wake_)] {
      auto wake = weak.lock();
      if (!wake) return;
      {
        std::lock_guard lock(wake->mutex);
        wake->pending = true;
      }
      wake->changed.notify_one();
    });
  }
  // The first tick here, not on the thread: the cursor is in place once the pump exists, so
  // every event committed after that is published.
  PumpCore core(std::move(source), std::move(broadcast));
  const bool full = core.tick();
  thread_ = std::thread([wake = wake_, core = std::move(core), more = full, period,
                         thread_start = std::move(thread_start)]() mutable {
    core::name_this_thread("kelpo-pump");
    if (thread_start) thread_start();
    std::unique_lock lock(wake->mutex);
    while (true) {
      if (!more) {
        wake->changed.wait_for(lock, period, [&] { return wake->stopping || wake->pending; });
      }
      if (wake->stopping) return;
      wake->pending = false;
      lock.unlock();
      more = core.tick();
      lock.lock();
    }
  });
}

Pump::~Pump() {
  {
    std::lock_guard lock(wake_->mutex);
    wake_->stopping = true;
  }
  wake_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelpo::hub::realtime
