#include "core/work_pool.hpp"

#include "core/thread_name.hpp"

namespace kelpo::core {

WorkPool::WorkPool(Options options) : options_(std::move(options)) {
  if (options_.threads == 0) options_.threads = 1;
  threads_.reserve(options_.threads);
  for (std::size_t i = 0; i < options_.threads; ++i)
    threads_.emplace_back([this] {
      name_this_thread(options_.name);
      work();
    });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || admitted_ >= options_.threads + options_.queue) return false;
    ++admitted_;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  bool worked = false;  // a job ran since this worker's last idle call
  const auto has_work = [this] { return stopping_ || !queue_.empty(); };
  for (;;) {
    if (worked && options_.on_idle) {
      if (!wake_.wait_for(lock, options_.idle_after, has_work)) {
        lock.unlock();
        options_.on_idle();
        lock.lock();
        worked = false;
        continue;
      }
    } else {
      wake_.wait(lock, has_work);
    }
    if (queue_.empty()) break;  // stopping, with nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();  // never throws: `run` wraps every job
    job = nullptr;
    lock.lock();
    --admitted_;
    worked = true;
  }
}

}  // namespace kelpo::core
