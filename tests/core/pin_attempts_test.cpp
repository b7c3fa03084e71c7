#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/staff/pin_attempts.hpp"

namespace kelpo::core {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;

// Runs one full try on the key: reserve, then report the outcome. Returns the refusal's wait,
// or 0 when the try was let through.
std::int64_t try_pin(PinAttempts& table, std::string_view key, std::int64_t now, bool right) {
  auto attempt = table.begin(key, now);
  if (!attempt) return attempt.error().retry_after_ms;
  if (right) {
    attempt->succeeded();
  } else {
    attempt->failed();
  }
  return 0;
}

TEST(PinAttempts, FifthWrongPinLocksForAMinuteFromItsStart) {
  PinAttempts table;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(try_pin(table, "ana", kT0 + i * 1000, false), 0);
  const std::int64_t fifth = kT0 + 4000;
  EXPECT_EQ(table.lock_remaining("ana", fifth + 10'000), 50'000);
  // Locked: even the right PIN is refused with the time left, and nothing changes.
  EXPECT_EQ(try_pin(table, "ana", fifth + 10'000, true), 50'000);
  const auto locked = table.begin("ana", fifth + 10'000);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().reason, PinAttempts::Refusal::Reason::locked);
  EXPECT_EQ(try_pin(table, "ana", fifth + 59'999, true), 1);
  // At exactly a minute the lock has passed; a wrong PIN starts a new series of five.
  EXPECT_FALSE(table.lock_remaining("ana", fifth + 60'000).has_value());
  EXPECT_EQ(try_pin(table, "ana", fifth + 60'000, false), 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(try_pin(table, "ana", fifth + 60'000 + i, false), 0);
  EXPECT_FALSE(table.lock_remaining("ana", fifth + 60'010).has_value());
  EXPECT_EQ(try_pin(table, "ana", fifth + 60'010, false), 0);
  EXPECT_EQ(table.lock_remaining("ana", fifth + 60'010), 60'000);
}

TEST(PinAttempts, RightPinForgetsTheCountAndKeysAreIndependent) {
  PinAttempts table;
  for (int i = 0; i < 4; ++i) try_pin(table, "ana", kT0, false);
  for (int i = 0; i < 5; ++i) try_pin(table, "device:tab-1", kT0, false);
  EXPECT_EQ(try_pin(table, "ana", kT0, true), 0);
  EXPECT_EQ(table.size(), 1u);  // only the locked tablet is left
  for (int i = 0; i < 4; ++i) try_pin(table, "ana", kT0 + 1, false);
  EXPECT_FALSE(table.lock_remaining("ana", kT0 + 1).has_value());
  EXPECT_TRUE(table.lock_remaining("device:tab-1", kT0 + 1).has_value());
  EXPECT_FALSE(table.lock_remaining("bea", kT0 + 1).has_value());
}

TEST(PinAttempts, AbandonedTryCountsNothing) {
  PinAttempts table;
  for (int i = 0; i < 4; ++i) try_pin(table, "ana", kT0, false);
  for (int i = 0; i < 10; ++i) {
    auto attempt = table.begin("ana", kT0);
    ASSERT_TRUE(attempt.has_value());
  }  // dropped without an outcome, as when the check itself broke
  EXPECT_EQ(try_pin(table, "ana", kT0, false), 0);
  EXPECT_TRUE(table.lock_remaining("ana", kT0).has_value());
}

TEST(PinAttempts, ParallelGuessesVerifyAtMostTheLimit) {
  PinAttempts table;
  constexpr int kThreads = 32;
  std::atomic<int> verified = 0;
  std::atomic<int> refused_busy = 0;
  std::latch everyone_tried(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto attempt = table.begin("ana", kT0);
      // Nobody reports an outcome until every thread has been let through or refused, so all
      // of them test the key while the admitted ones are still "verifying".
      everyone_tried.arrive_and_wait();
      if (!attempt) {
        const auto& refusal = attempt.error();
        if (refusal.reason == PinAttempts::Refusal::Reason::busy &&
            refusal.retry_after_ms == PinAttempts::kBusyRetryMs) {
          ++refused_busy;
        }
        return;
      }
      ++verified;
      attempt->failed();
    });
  }
  for (auto& t : threads) t.join();
  // Five guesses, then a lock of one minute.
  EXPECT_EQ(verified.load(), 5);
  EXPECT_EQ(refused_busy.load(), kThreads - 5);
  EXPECT_EQ(table.lock_remaining("ana", kT0), 60'000);
}

TEST(PinAttempts, BoundedTableEvictsIdleThenOldestCountingButNeverLocks) {
  PinAttempts table(3);
  for (int i = 0; i < 5; ++i) try_pin(table, "locked", kT0, false);
  try_pin(table, "old", kT0 + 1, false);
  try_pin(table, "newer", kT0 + 2, false);
  ASSERT_EQ(table.size(), 3u);
  // A new key pushes out the counting entry seen longest ago, not the lock.
  EXPECT_EQ(try_pin(table, "fresh", kT0 + 3, false), 0);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_TRUE(table.lock_remaining("locked", kT0 + 3).has_value());
  // "old" was forgotten: four more wrong tries do not lock it.
  for (int i = 0; i < 4; ++i) try_pin(table, "old", kT0 + 4, false);
  EXPECT_FALSE(table.lock_remaining("old", kT0 + 4).has_value());

  // With every entry locked or in flight there is no room: new keys wait.
  PinAttempts full(2);
  for (int i = 0; i < 5; ++i) try_pin(full, "a", kT0, false);
  auto in_flight = full.begin("b", kT0);
  ASSERT_TRUE(in_flight.has_value());
  EXPECT_EQ(try_pin(full, "c", kT0, false), PinAttempts::kBusyRetryMs);
  in_flight->succeeded();
  EXPECT_EQ(try_pin(full, "c", kT0, false), 0);
}

}  // namespace
}  // namespace kelpo::core

namespace kelpo::core {
namespace {

// Five wrong tries on the key starting at `now`; the lock the fifth one reported, if any.
std::optional<PinAttempts::Lockout> five_wrong(PinAttempts& table, std::string_view key,
                                               std::int64_t now, PinAttempts::Locks locks) {
  std::optional<PinAttempts::Lockout> reported;
  for (int i = 0; i < 5; ++i) {
    auto attempt = table.begin(key, now, locks);
    if (!attempt) return std::nullopt;
    if (auto lockout = attempt->failed()) {
      EXPECT_FALSE(reported) << "a series of five reports one lock";
      reported = lockout;
    }
  }
  return reported;
}

TEST(PinAttempts, EscalatingKeysDoubleEachLockInARowUpToFifteenMinutes) {
  using Locks = PinAttempts::Locks;
  struct Case {
    std::uint32_t count;
    std::int64_t lock_ms;
  };
  // 1, 2, 4, 8 minutes, then held at 15.
  const Case cases[] = {{1, 60'000},  {2, 120'000}, {3, 240'000},
                        {4, 480'000}, {5, 900'000}, {6, 900'000}};
  PinAttempts table;
  std::int64_t now = kT0;
  for (const auto& c : cases) {
    const auto lockout = five_wrong(table, "device:tab-1", now, Locks::escalating);
    ASSERT_TRUE(lockout) << c.count;
    EXPECT_EQ(*lockout, (PinAttempts::Lockout{c.count, c.lock_ms}));
    EXPECT_EQ(table.lock_remaining("device:tab-1", now), c.lock_ms);
    EXPECT_EQ(table.lock_remaining("device:tab-1", now + c.lock_ms - 1), 1);
    now += c.lock_ms;
  }
  // A right PIN ends the series: the next lock is one minute again.
  try_pin(table, "device:tab-1", now, true);
  EXPECT_EQ(five_wrong(table, "device:tab-1", now, Locks::escalating),
            (PinAttempts::Lockout{1, 60'000}));
  // Fixed keys lock for a minute every time.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(five_wrong(table, "staff:ana", kT0 + round * 60'000, Locks::fixed),
              (PinAttempts::Lockout{1, 60'000}));
  }
}

TEST(PinAttempts, ParallelGuessesReportTheirLockOnce) {
  PinAttempts table;
  constexpr int kThreads = 16;
  std::atomic<int> reported = 0;
  std::latch everyone_tried(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto attempt = table.begin("device:tab-1", kT0, PinAttempts::Locks::escalating);
      everyone_tried.arrive_and_wait();
      if (attempt && attempt->failed()) ++reported;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reported.load(), 1);
}

}  // namespace
}  // namespace kelpo::core
