#pragma once

#include <chrono>

namespace kelpo::app {

// SIGINT and SIGTERM, taken by one waiting thread. From its making, a stop signal that reaches
// any thread of the process is caught (never the signals' default end of the program) and
// handed to the wait. Nothing blocks them, and the making thread's mask is emptied: a blocked
// signal stays blocked in every thread and process started after (the toolkit's helpers, an
// update's trial), which a stop signal then never ends. Made first, on the thread that waits,
// before any other thread starts. One per process, for its life.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `period`: the signal that came (now or before), or 0.
  int wait_for(std::chrono::milliseconds period);
  // Waits for a stop signal: the one that came.
  int wait();
};

}  // namespace kelpo::app
