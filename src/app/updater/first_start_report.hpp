#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/owned_fd.hpp"

// A start's report to the watch over the first start after an update (start_watch.hpp): nothing
// when this start follows none. It has started for real once the interface serves and the boot
// ended serving (the hub or the relay, or no role yet to boot). Thread-safe; reports once.
namespace kelpo::app::updater {

class FirstStartReport {
 public:
  // Takes the watch's descriptor out of the environment, so that no child sees it. Call it
  // before any other thread runs.
  FirstStartReport();
  FirstStartReport(const FirstStartReport&) = delete;
  FirstStartReport& operator=(const FirstStartReport&) = delete;

  void interface_up();
  // The boot ended: `failure` is why it serves nothing.
  void booted(std::optional<std::string> failure);
  // A stop came before the start was told.
  void stopping();

 private:
  void say(std::string_view line);  // under the mutex

  std::mutex mutex_;
  core::OwnedFd watch_;
  bool interface_up_ = false;
  bool booted_ = false;
};

}  // namespace kelpo::app::updater
