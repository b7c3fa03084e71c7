#include "hub/realtime/pump.hpp"

namespace kelpo::hub::realtime {

EventSource store_event_source(store::Store store) {
  EventSource source;
  source.latest_seq = [store]() -> std::expected<std::int64_t, std::string> {
    auto latest = store::events::latest_seq(store);
    if (!latest) return std::unexpected(latest.error().text());
    return *latest;
  };
  source.since = [store](
                     std::int64_t after,
                     std::int64_t limit) -> std::expected<std::vector<store::Event>, std::string> {
    auto rows = store::events::since(store, after, limit);
    if (!rows) return std::unexpected(rows.error().text());
    return std::move(*rows);
  };
  return source;
}

PumpCore::PumpCore(EventSource source, std::shared_ptr<Broadcast> broadcast)
    : source_(std::move(source)), broadcast_(std::move(broadcast)) {}

void PumpCore::tick() {
  if (!cursor_) {
    auto latest = source_.latest_seq();
    if (!latest) return;  // tried again on the next tick
    cursor_ = *latest;
  }
  auto rows = source_.since(*cursor_, kPumpBatch);
  if (!rows) return;  // the cursor stays; the next tick reads from the same point
  for (const auto& row : *rows) {
    broadcast_->send(event_frame(row));  // with no session the frame is simply dropped
    cursor_ = row.seq;
  }
}

Pump::Pump(EventSource source, std::shared_ptr<Broadcast> broadcast,
           std::chrono::milliseconds period) {
  thread_ = std::thread(
      [this, core = PumpCore(std::move(source), std::move(broadcast)), period]() mutable {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
          lock.unlock();
          core.tick();
          lock.lock();
          wake_.wait_for(lock, period, [this] { return stopping_; });
        }
      });
}

Pump::~Pump() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelpo::hub::realtime
