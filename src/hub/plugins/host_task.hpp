#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "hub/plugins/host.hpp"

namespace kelpo::hub::plugins {

// The plugin host's timer: a thread of its own that runs `PluginHost::pass` at once and then
// once per `period` (a pass that overran is followed by the next at once, then a period from it;
// missed passes are not made up in a burst). Nothing thrown leaves the thread: a pass that throws
// is logged as "plugin delivery failed: " and the next one runs on time. Destruction stops it,
// waiting for the plugin call in progress to return; a cursor that call did not save makes its
// event come again at the next start.
class HostTask {
 public:
  explicit HostTask(std::unique_ptr<PluginHost> host,
                    std::chrono::milliseconds period = std::chrono::seconds(1));
  ~HostTask();
  HostTask(const HostTask&) = delete;
  HostTask& operator=(const HostTask&) = delete;

 private:
  void run();

  std::unique_ptr<PluginHost> host_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelpo::hub::plugins
