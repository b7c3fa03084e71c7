#include "app/stop_signals.hpp"

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace kelpo::app {

namespace {

volatile std::sig_atomic_t caught = 0;
pthread_t waiter;

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Runs on a thread that did not block the signal: noted, and handed to the waiting thread, which
// blocks it, so its wait takes it (pthread_kill is async-signal-safe).
void pass_on(int signal) {
  caught = signal;
  if (pthread_equal(pthread_self(), waiter) == 0) pthread_kill(waiter, signal);
}

}  // namespace

StopSignals::StopSignals() {
  waiter = pthread_self();
  struct sigaction action {};
  action.sa_handler = pass_on;
  action.sa_mask = stop_set();
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int StopSignals::wait_for(std::chrono::seconds period) {
  if (caught != 0) return caught;
  const sigset_t set = stop_set();
  const timespec timeout{static_cast<std::time_t>(period.count()), 0};
  const int signal = sigtimedwait(&set, nullptr, &timeout);
  if (signal > 0) return signal;
  return caught;
}

}  // namespace kelpo::app
