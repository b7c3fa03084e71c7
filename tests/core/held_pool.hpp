#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/work_pool.hpp"

namespace kelpo::core::testing {

// A one-thread pool without a queue, held full by a job of the test's until destruction, so
// that every other job is refused as busy. Waits are bounded: a broken pool fails, never hangs.
class HeldPool {
 public:
  HeldPool() {
    holder_ = std::thread([this] {
      (void)pool->run(
          [this] {
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
          },
          std::chrono::seconds(60));
    });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return holding_; });
  }
  ~HeldPool() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
    holder_.join();
  }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }

  std::shared_ptr<WorkPool> pool = std::make_shared<WorkPool>(
      WorkPool::Options{.threads = 1, .queue = 0, .on_idle = {}, .idle_after = {}});

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool open_ = false;
  std::thread holder_;
};

}  // namespace kelpo::core::testing
