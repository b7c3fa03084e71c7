#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/fault.hpp"

using kelpo::core::Fault;
using kelpo::core::ManualClock;
using kelpo::core::unix_ms_from;

TEST(UnixMs, TruncatesNanoseconds) {
  EXPECT_EQ(unix_ms_from(0, 0), 0);
  EXPECT_EQ(unix_ms_from(1, 999'999'999), 1999);
  EXPECT_EQ(unix_ms_from(1'700'000'000, 123'456'789), 1'700'000'000'123);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(unix_ms_from(kMax / 1000, (kMax % 1000) * 1'000'000), kMax);
}

TEST(UnixMs, FaultsOutsideRange) {
  struct Case {
    std::int64_t seconds, nanos;
    std::string message;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const Case& c : {Case{-1, 0, "system clock before 1970"},
                        {-1, 999'999'999, "system clock before 1970"},
                        {kMax / 1000 + 1, 0, "timestamp out of range"},
                        {kMax / 1000, (kMax % 1000 + 1) * 1'000'000, "timestamp out of range"},
                        {kMax, 0, "timestamp out of range"}}) {
    try {
      unix_ms_from(c.seconds, c.nanos);
      ADD_FAILURE() << "no fault for " << c.seconds;
    } catch (const Fault& f) {
      EXPECT_EQ(f.what(), c.message);
    }
  }
}

TEST(SystemClock, ReadsAfter2020) {
  EXPECT_GT(kelpo::core::system_clock().now_ms(), 1'577'836'800'000);
}

TEST(ManualClock, SetsAndAdvancesAcrossThreads) {
  ManualClock clock(1000);
  EXPECT_EQ(clock.now_ms(), 1000);
  clock.set(5);
  EXPECT_EQ(clock.now_ms(), 5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) clock.advance(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.now_ms(), 4005);
}
