#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/id.hpp"

using kelpo::core::IdGenerator;
using kelpo::core::ManualClock;
namespace id = kelpo::core::id;

namespace {

void expect_v7_shape(const std::string& s) {
  ASSERT_EQ(s.size(), 36u) << s;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(s[i], '-') << s;
    } else {
      EXPECT_TRUE((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f')) << s;
    }
  }
  // Character 15 (1-based) holds the version, character 20 the variant.
  EXPECT_EQ(s[14], '7') << s;
  EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
}

std::int64_t ms_of(const std::string& s) {
  std::string hex = s.substr(0, 8) + s.substr(9, 4);
  return std::stoll(hex, nullptr, 16);
}

}  // namespace

TEST(IdFormat, LaysOutTheFieldsOfAVersion7Uuid) {
  EXPECT_EQ(id::format_v7(0x0123456789ab, 0x3ff'ffff'ffff, 0xdeadbeef),
            "01234567-89ab-7fff-bfff-ffffdeadbeef");
  EXPECT_EQ(id::format_v7(0, 0, 0), "00000000-0000-7000-8000-000000000000");
  // Counter bits 41..30 go before the variant, bits 29..0 after it.
  EXPECT_EQ(id::format_v7(1, std::uint64_t{1} << 30, 0), "00000000-0001-7001-8000-000000000000");
  EXPECT_EQ(id::format_v7(1, 1, 0), "00000000-0001-7000-8000-000100000000");
}

TEST(IdSequence, ReseedsOnLaterMillisecondAndCountsOtherwise) {
  id::Sequence seq;
  auto a = seq.next(100, ~std::uint64_t{0});
  EXPECT_EQ(a.ms, 100);
  EXPECT_EQ(a.counter, id::Sequence::kSeedMask);  // top counter bit stays clear
  auto b = seq.next(100, 0);
  EXPECT_EQ(b.ms, 100);
  EXPECT_EQ(b.counter, a.counter + 1);
  auto c = seq.next(40, 0);  // clock stepped back: keep the last millisecond
  EXPECT_EQ(c.ms, 100);
  EXPECT_EQ(c.counter, b.counter + 1);
  auto d = seq.next(101, 5);
  EXPECT_EQ(d.ms, 101);
  EXPECT_EQ(d.counter, 5u);
}

TEST(IdSequence, CounterOverflowAdvancesTheMillisecond) {
  id::Sequence seq(500, id::Sequence::kCounterMax - 1);
  auto last = seq.next(500, 0);
  EXPECT_EQ(last.ms, 500);
  EXPECT_EQ(last.counter, id::Sequence::kCounterMax);
  auto next = seq.next(499, 77);
  EXPECT_EQ(next.ms, 501);
  EXPECT_EQ(next.counter, 77u);
  EXPECT_LT(id::format_v7(last.ms, last.counter, 0xffffffff),
            id::format_v7(next.ms, next.counter, 0));
  // The borrowed millisecond is then used up like a real one.
  auto after = seq.next(501, 0);
  EXPECT_EQ(after.ms, 501);
  EXPECT_EQ(after.counter, 78u);
}

TEST(IdGenerator, IncreasesWhenTheClockStandsStillOrStepsBack) {
  ManualClock clock(1'700'000'000'000);
  IdGenerator gen(clock);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(gen.next());
  clock.advance(-60'000);
  for (int i = 0; i < 5; ++i) ids.push_back(gen.next());
  clock.set(1'700'000'000'001);
  ids.push_back(gen.next());
  for (const auto& s : ids) expect_v7_shape(s);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ms_of(ids.front()), 1'700'000'000'000);
  EXPECT_EQ(ms_of(ids[9]), 1'700'000'000'000);
  EXPECT_EQ(ms_of(ids.back()), 1'700'000'000'001);
}

TEST(IdGenerator, ConcurrentIdsAreDistinctAndOrderedPerThread) {
  ManualClock clock(1'700'000'000'000);
  IdGenerator gen(clock);
  constexpr int kThreads = 6, kPerThread = 500;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (t == 0 && i % 50 == 0) clock.advance(i % 100 == 0 ? 1 : -3);
        made[t].push_back(gen.next());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : made) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), std::size_t{kThreads * kPerThread});
}

TEST(IdNewId, ProcessWideIdsAreShapedAndIncreasing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 200; ++i) ids.push_back(id::new_id());
  for (const auto& s : ids) expect_v7_shape(s);
  EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
  const std::int64_t now = id::now_ms();
  EXPECT_LE(ms_of(ids.back()), now + 1);
}
