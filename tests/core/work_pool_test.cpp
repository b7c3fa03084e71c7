#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/work_pool.hpp"

namespace {

using kelpo::core::WorkPool;
using namespace std::chrono_literals;

// Holds jobs until opened. Every wait is bounded, so a broken pool fails the test instead of
// hanging it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

WorkPool::Options sized(std::size_t threads, std::size_t queue) {
  WorkPool::Options options;
  options.threads = threads;
  options.queue = queue;
  return options;
}

// Polls until `done` holds, for at most ten seconds.
template <class Fn>
bool eventually(Fn done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// A slow fake job: counts itself while it runs and waits at the gate.
struct SlowJobs {
  Gate gate;
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  std::atomic<int> finished = 0;

  auto job() {
    return [this] {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      const bool opened = gate.wait();
      --running;
      ++finished;
      return opened;
    };
  }
};

}  // namespace

TEST(WorkPool, RunsAtMostItsThreadsAndQueuesAtMostItsQueue) {
  WorkPool pool(sized(2, 3));
  SlowJobs jobs;
  constexpr int kCallers = 9;
  std::atomic<int> busy = 0, ran = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      auto result = pool.run(jobs.job(), 20s);
      if (!result && result.error() == WorkPool::Refusal::busy) ++busy;
      if (result && *result) ++ran;
    });
  }
  // Two run and three wait, held at the gate; the other four are refused at once.
  ASSERT_TRUE(eventually([&] { return busy == 4 && jobs.running == 2; }));
  EXPECT_EQ(jobs.finished.load(), 0);
  jobs.gate.open();
  for (auto& c : callers) c.join();
  EXPECT_EQ(busy.load(), 4);
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(jobs.most.load(), 2);
  // Room again once the burst is over.
  EXPECT_EQ(pool.run([] { return 7; }, 20s), 7);
}

TEST(WorkPool, AQueueOfZeroTakesOnlyWhatFindsAFreeThread) {
  WorkPool pool(sized(1, 0));
  SlowJobs jobs;
  std::thread holder([&] { EXPECT_TRUE(pool.run(jobs.job(), 20s)); });
  ASSERT_TRUE(eventually([&] { return jobs.running == 1; }));
  auto refused = pool.run([] { return 1; }, 20s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), WorkPool::Refusal::busy);
  jobs.gate.open();
  holder.join();
}

TEST(WorkPool, ACallerStopsWaitingAtItsDeadlineAndTheJobStillRuns) {
  WorkPool pool(sized(1, 1));
  SlowJobs jobs;
  // The gate stays shut until after the caller gave up, so the deadline must come first.
  auto result = pool.run(jobs.job(), 20ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WorkPool::Refusal::timed_out);
  jobs.gate.open();
  EXPECT_TRUE(eventually([&] { return jobs.finished == 1; }));
}

TEST(WorkPool, GivesResultsAndExceptionsToTheCaller) {
  WorkPool pool(sized(2, 2));
  EXPECT_EQ(pool.run([] { return std::string("done"); }, 20s), "done");
  std::atomic<int> calls = 0;
  EXPECT_TRUE(pool.run([&] { ++calls; }, 20s));
  EXPECT_EQ(calls.load(), 1);
  try {
    (void)pool.run([]() -> int { throw std::runtime_error("hash failed"); }, 20s);
    ADD_FAILURE() << "the job's exception did not reach the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "hash failed");
  }
  // A job that threw leaves its thread and its place free.
  EXPECT_EQ(pool.run([] { return 3; }, 20s), 3);
  EXPECT_EQ(pool.run([] { return 4; }, 20s), 4);
}

TEST(WorkPool, CallsTheIdleHookOnTheWorkerAfterABurst) {
  std::mutex mutex;
  std::vector<std::thread::id> idle_on;
  WorkPool pool({.threads = 1,
                 .queue = 1,
                 .on_idle =
                     [&] {
                       std::lock_guard lock(mutex);
                       idle_on.push_back(std::this_thread::get_id());
                     },
                 .idle_after = 10ms});
  auto worker = pool.run([] { return std::this_thread::get_id(); }, 20s);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !idle_on.empty();
  }));
  std::this_thread::sleep_for(50ms);  // a resting pool does not call it again
  std::lock_guard lock(mutex);
  ASSERT_EQ(idle_on.size(), 1u);
  EXPECT_EQ(idle_on[0], *worker);
}
