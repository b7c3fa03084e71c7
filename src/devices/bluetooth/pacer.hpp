#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kelpo::devices::bluetooth {

// Time and background work, apart so that tests need not wait: `sleep` pauses the calling
// thread (false when the stop cut it short), `spawn` starts work that outlives the call. `stop`
// ends the background work: sleepers wake at once, later sleeps return false at once, later
// spawns run nothing, and it returns when every spawned work has ended. Thread-safe; `stop` is
// never called from spawned work.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual bool sleep(std::chrono::milliseconds duration) = 0;
  virtual void spawn(std::function<void()> work) = 0;
  virtual void stop() = 0;
};
// Real time and threads of its own, joined by `stop` (and by its destructor).
std::shared_ptr<Pacer> system_pacer();

}  // namespace kelpo::devices::bluetooth
