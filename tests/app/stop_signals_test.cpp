#include "app/stop_signals.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace kelpo::app {
namespace {

using namespace std::chrono_literals;

// Each case runs in a process of its own: the stop signals stay taken for the process's life.
class StopSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Where a SIGTERM lands, the waiting thread takes it: on a thread that blocks it (as every
// thread started after does) and on one that does not (as a library may start), which the
// signal's default would have ended the program from.
TEST_F(StopSignalsTest, ASigtermOnAnyThreadIsTakenByTheWaitingThread) {
  for (const bool unblocked : {false, true}) {
    SCOPED_TRACE(unblocked ? "a thread that does not block it" : "a thread that blocks it");
    EXPECT_EXIT(
        {
          StopSignals stop;
          if (stop.wait_for(0s) != 0) std::_Exit(2);  // nothing came yet
          std::thread([unblocked] {
            if (unblocked) {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGTERM);
              pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
              pthread_kill(pthread_self(), SIGTERM);
            } else {
              ::kill(::getpid(), SIGTERM);
            }
          }).join();
          std::_Exit(stop.wait_for(30s) == SIGTERM ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace kelpo::app
