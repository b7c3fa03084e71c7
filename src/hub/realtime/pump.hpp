#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/realtime/broadcast.hpp"
#include "store/events.hpp"

namespace kelpo::hub::realtime {

inline constexpr std::int64_t kPumpBatch = 500;
inline constexpr std::chrono::milliseconds kPumpPeriod{100};

// Where the pump reads the log (the store, or a fake in tests); errors are the store's texts.
struct EventSource {
  std::function<std::expected<std::int64_t, std::string>()> latest_seq;
  std::function<std::expected<std::vector<store::Event>, std::string>(std::int64_t after,
                                                                      std::int64_t limit)>
      since;
  // Registers a wake-up called (without blocking) after this process commits new events; may be
  // empty, and then only the period drives the pump.
  std::function<void(std::function<void()>)> on_commit;
};
EventSource store_event_source(store::Store store);

// One step of the pump at a time, without a clock: tests drive it tick by tick.
class PumpCore {
 public:
  PumpCore(EventSource source, std::shared_ptr<Broadcast> broadcast);

  // Starts from the log's latest sequence number; until that read has succeeded once, a tick
  // only retries it, so a failing first read never makes the pump publish the whole log.
  // Then publishes the events after the cursor, at most 500, each frame built once. Answers
  // whether a full batch was read (more may be waiting).
  bool tick();
  std::optional<std::int64_t> cursor() const { return cursor_; }

 private:
  EventSource source_;
  std::shared_ptr<Broadcast> broadcast_;
  std::optional<std::int64_t> cursor_;
};

// The pump task: a tick before the constructor returns, then one every period after the
// previous tick ended its wait (a late tick is not made up in a burst). A commit of this process
// that appended events wakes it at once, so a frame follows its commit in milliseconds; a full
// batch is followed by the next tick at once. Destroying it stops the task.
class Pump {
 public:
  // Runs on the pump's thread before its first tick there: a test holds it to commit while the
  // thread has not read the log yet.
  using ThreadStart = std::function<void()>;

  Pump(EventSource source, std::shared_ptr<Broadcast> broadcast,
       std::chrono::milliseconds period = kPumpPeriod, ThreadStart thread_start = {});
  ~Pump();
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

 private:
  // Shared with the commit wake-up, which may outlive the pump.
  struct Wake {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool pending = false;
  };
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  std::thread thread_;
};

}  // namespace kelpo::hub::realtime
