#include "app/stop_signals.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Whether the calling thread blocks SIGINT or SIGTERM.
bool blocks_a_stop_signal() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1 || sigismember(&mask, SIGTERM) == 1;
}

// Where a SIGTERM lands, the waiting thread takes it: sent to the process (any thread may get it)
// or to one thread, in a process whose starter blocked the stop signals or did not. Neither a
// thread started after nor a process started from it blocks them: a SIGTERM ends such a child.
// The signal is handled before the sending thread is joined, so the wait asks for no time.
TEST_F(StopSignalsTest, ASigtermOnAnyThreadIsTakenByTheWaitingThread) {
  for (const bool to_one_thread : {false, true}) {
    for (const bool blocked_by_starter : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (to_one_thread ? "to one thread" : "to the process")
                                        << (blocked_by_starter ? ", blocked by the starter" : ""));
      EXPECT_EXIT(
          {
            if (blocked_by_starter) {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGINT);
              sigaddset(&set, SIGTERM);
              pthread_sigmask(SIG_BLOCK, &set, nullptr);
            }
            StopSignals stop;
            if (stop.wait_for(0ms) != 0) std::_Exit(2);  // nothing came yet
            int failed = 0;
            std::thread([to_one_thread, &failed] {
              if (blocks_a_stop_signal()) failed = 3;
              const pid_t child = ::fork();
              if (child == 0) std::_Exit(blocks_a_stop_signal() ? 1 : 0);
              int status = 0;
              ::waitpid(child, &status, 0);
              if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 4;
              if (to_one_thread) {
                pthread_kill(pthread_self(), SIGTERM);
              } else {
                ::kill(::getpid(), SIGTERM);
              }
            }).join();
            if (failed != 0) std::_Exit(failed);
            std::_Exit(stop.wait_for(0ms) == SIGTERM ? 0 : 5);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
}  // namespace kelpo::app
