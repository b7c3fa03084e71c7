#include "hub/backup_task.hpp"

#include <exception>

#include "core/backup/schedule.hpp"
#include "core/thread_name.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/backups.hpp"
#include "store/backup/backup.hpp"

namespace kelpo::hub {

BackupTask::BackupTask(store::Store store, const core::Clock& clock,
                       std::chrono::milliseconds period)
    : store_(std::move(store)), clock_(clock), period_(period) {
  thread_ = std::thread([this] {
    core::name_this_thread("kelpo-backup");
    run();
  });
}

BackupTask::~BackupTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackupTask::run() {
  // What a backup cut short by a crash or a kill left goes before the first run.
  try {
    if (auto removed = store::backup::remove_leftovers(store_); !removed) {
      write_cause_line("cannot remove the leftovers of unfinished backups: ",
                       error::map_backups_error(removed.error()).message);
    }
  } catch (const std::exception& e) {
    write_cause_line("cannot remove the leftovers of unfinished backups: ", e.what());
  }
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      tick(clock_.now_ms());
    } catch (const std::exception& e) {
      write_cause_line("scheduled backup failed: ", e.what());
    } catch (...) {
      write_cause_line("scheduled backup failed: ", "unknown failure");
    }
    lock.lock();
    next += period_;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // late: the next run at once, then a period from it
    wake_.wait_until(lock, next, [this] { return stopping_; });
  }
}

void BackupTask::tick(std::int64_t now_ms) {
  if (failures_ > 0 && now_ms < retry_at_ms_) return;
  auto outcome = store::backup::run_scheduled(store_, now_ms);
  if (outcome) {
    if (*outcome) failures_ = 0;
    return;
  }
  ++failures_;
  retry_at_ms_ = now_ms + core::backup::retry_delay_ms(failures_);
  const ApiError answer = error::map_backups_error(outcome.error());
  write_cause_line("scheduled backup failed: ", answer.message);
}

}  // namespace kelpo::hub
