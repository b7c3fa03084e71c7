#include "hub/plugins/host_task.hpp"

#include <exception>

#include "core/thread_name.hpp"
#include "hub/cause_line.hpp"

namespace kelpo::hub::plugins {

HostTask::HostTask(std::unique_ptr<PluginHost> host, std::chrono::milliseconds period)
    : host_(std::move(host)), period_(period) {
  thread_ = std::thread([this] {
    core::name_this_thread("kelpo-plugins");
    run();
  });
}

HostTask::~HostTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HostTask::run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      host_->pass();
    } catch (const std::exception& e) {
      write_cause_line("plugin delivery failed: ", e.what());
    } catch (...) {
      write_cause_line("plugin delivery failed: ", "unknown failure");
    }
    lock.lock();
    next += period_;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    wake_.wait_until(lock, next, [this] { return stopping_; });
  }
}

}  // namespace kelpo::hub::plugins
