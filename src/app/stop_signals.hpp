#pragma once

#include <chrono>

namespace kelpo::app {

// SIGINT and SIGTERM, taken by one waiting thread. Made on that thread before any other thread
// starts: it blocks them there (new threads inherit the mask), so that the process's signal is
// left pending for `wait_for` instead of ending the program. A stop signal that reaches a thread
// which does not block it (one a library started with its own mask) or this thread before the
// mask is set is caught and passed on to the waiting thread, never the signals' default end of
// the process. One per process, for its life.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `period` on the making thread: the signal that came (now or before), or 0.
  int wait_for(std::chrono::seconds period);
};

}  // namespace kelpo::app
