#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/clock.hpp"
#include "store/store.hpp"

namespace kelpo::hub {

// The scheduled backups: a thread of its own that first removes what unfinished backups left
// (`store::backup::remove_leftovers`), then runs `store::backup::run_scheduled` at once
// and then once per `period` (a run that overran is followed by the next at once, without a
// burst of catch-up runs), reading "now" from `clock`. A failed run prints "scheduled backup
// failed: " and the mapped error's message to standard error, and the next runs are skipped
// for a growing delay (core::backup::retry_delay_ms) until one succeeds. Never throws out of
// the thread. Stops (waiting for a run in progress) when destroyed.
class BackupTask {
 public:
  BackupTask(store::Store store, const core::Clock& clock,
             std::chrono::milliseconds period = std::chrono::seconds(60));
  ~BackupTask();
  BackupTask(const BackupTask&) = delete;
  BackupTask& operator=(const BackupTask&) = delete;

 private:
  void run();
  // One run at `now_ms`, with the back-off after failures.
  void tick(std::int64_t now_ms);

  store::Store store_;
  const core::Clock& clock_;
  std::chrono::milliseconds period_;
  std::uint32_t failures_ = 0;
  std::int64_t retry_at_ms_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelpo::hub
