#include "app/hub_memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelpo::app {
namespace {

using namespace std::chrono_literals;

// Counts the trims and lets the test wait for a number of them, however long they take.
struct TrimCount {
  std::mutex mutex;
  std::condition_variable changed;
  int trims = 0;

  std::function<void()> trim() {
    return [this] {
      std::lock_guard lock(mutex);
      ++trims;
      changed.notify_all();
    };
  }
  void wait_for_trims(int wanted) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return trims >= wanted; });
  }
  int seen() {
    std::lock_guard lock(mutex);
    return trims;
  }
};

// The wait is the check: a trimmer that stops after its first trim (or never trims) leaves
// this test waiting until CTest's timeout fails it.
TEST(HeapTrimmer, TrimsAgainAndAgainWhileItLives) {
  TrimCount count;
  HeapTrimmer trimmer(1ms, count.trim());
  count.wait_for_trims(3);
}

TEST(HeapTrimmer, DroppingItEndsTheWaitWithoutATrim) {
  // A period no test run reaches: the drop must wake the thread, not wait the hour out (or
  // the test meets CTest's timeout), and the first trim comes only after a whole period.
  TrimCount count;
  { HeapTrimmer trimmer(std::chrono::hours(1), count.trim()); }
  EXPECT_EQ(count.seen(), 0);
}

}  // namespace
}  // namespace kelpo::app
