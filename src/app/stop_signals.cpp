#include "app/stop_signals.hpp"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace kelpo::app {

namespace {

volatile std::sig_atomic_t caught = 0;
sem_t came;

// Runs on whichever thread the signal reached; both calls are async-signal-safe.
void note(int signal) {
  caught = signal;
  sem_post(&came);
}

}  // namespace

StopSignals::StopSignals() {
  sem_init(&came, 0, 0);
  struct sigaction action {};
  action.sa_handler = note;
  action.sa_flags = SA_RESTART;  // the calls it lands in go on, as if it had not come
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Whatever the starter blocked stays blocked in every thread and process started from here on
  // (and a blocked stop signal would never reach the handler): they all start from none. After
  // the handler, so that a stop signal already pending is taken, not the program's end.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

int StopSignals::wait_for(std::chrono::milliseconds period) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  deadline.tv_sec += static_cast<std::time_t>(seconds.count());
  deadline.tv_nsec += static_cast<long>((period - seconds).count() * 1'000'000);
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (caught == 0) {
    if (sem_clockwait(&came, CLOCK_MONOTONIC, &deadline) == 0) break;
    if (errno != EINTR) break;  // the period is over
  }
  return caught;
}

int StopSignals::wait() {
  while (caught == 0) sem_wait(&came);
  return caught;
}

}  // namespace kelpo::app
