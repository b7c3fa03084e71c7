#include "hub/net/connection_budget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelpo::hub {
namespace {

TEST(NetworkConnectionLimits, FollowTheOpenFileLimit) {
  struct Case {
    std::size_t open_files;
    std::size_t total;
    std::size_t per_peer;
  };
  // Half the descriptors, at most 512; a quarter of that for one address, at most 64.
  const std::vector<Case> cases{
      {1024, 512, 64}, {1048576, 512, 64}, {256, 128, 32}, {100, 50, 12}, {6, 4, 1}};
  for (const auto& c : cases) {
    const auto limits = network_connection_limits(c.open_files);
    EXPECT_EQ(limits.total, c.total) << c.open_files;
    EXPECT_EQ(limits.per_peer, c.per_peer) << c.open_files;
  }
}

struct Held {
  std::string peer;
  bool requested = false;
};

TEST(ConnectionBudget, ANewcomerTakesOnlyThePlaceOfAConnectionThatNeverSentARequest) {
  struct Case {
    const char* what;
    std::vector<Held> held;         // in order of arrival: ids 1, 2, ...
    std::set<std::string> devices;  // addresses that presented a device's token
    std::string newcomer;
    bool admitted;
    std::optional<ConnectionBudget::Id> evicted;
  };
  // Eight places in all, four for one address, six for the addresses without a device's token.
  const Held u1{"u1"}, u2{"u2"}, u3{"u3"}, u4{"u4"}, u5{"u5"}, u6{"u6"};
  const Held r1{"u1", true}, r2{"u2", true}, r3{"u3", true}, r4{"u4", true}, r5{"u5", true},
      r6{"u6", true};
  const Held d{"d"}, dr{"d", true};
  const std::vector<Case> cases{
      {"room left", {u1, u2}, {}, "u3", true, std::nullopt},
      {"an address at its own limit", {u1, u1, r1, u1}, {}, "u1", false, std::nullopt},
      {"the share of the others is full: a device still finds a kept place",
       {u1, u2, u3, u4, u5, u6},
       {"d"},
       "d",
       true,
       std::nullopt},
      {"one idle connection from each of many addresses: the longest held gives way",
       {u1, u2, u3, u4, u5, u6},
       {},
       "x",
       true,
       1},
      {"the address holding the most idle connections gives way first",
       {r1, u1, u2, u3, u3, u4},
       {},
       "x",
       true,
       4},
      {"connections that sent a request keep their places: nobody is let in",
       {r1, r2, r3, r4, r5, r6},
       {},
       "x",
       false,
       std::nullopt},
      {"full: a device takes an idle place of the others before one of its own",
       {d, dr, r1, u2, r3, r4, r5, r6},
       {"d"},
       "d",
       true,
       4},
      {"full: a device may take its own idle place when no other is idle",
       {d, dr, r1, r2, r3, r4, r5, r6},
       {"d"},
       "d",
       true,
       1},
      {"full: the others never take a device's idle place",
       {d, d, r1, r2, r3, r4, r5, r6},
       {"d"},
       "x",
       false,
       std::nullopt},
      {"full of requests: a device's newcomer too waits for a place",
       {dr, dr, r1, r2, r3, r4, r5, r6},
       {"d"},
       "d",
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    ConnectionBudget budget({.total = 8, .per_peer = 4});
    for (const auto& device : c.devices) budget.trust(device);
    for (const auto& h : c.held) {
      const auto id = budget.take(h.peer);
      if (h.requested) budget.requested(id);
    }
    const auto verdict = budget.judge(c.newcomer);
    EXPECT_EQ(verdict.admit, c.admitted) << c.what;
    EXPECT_EQ(verdict.evict, c.evicted) << c.what;
  }
}

TEST(ConnectionBudget, AnAddressThatPresentsADeviceTokenLeavesTheOthersShare) {
  ConnectionBudget budget({.total = 8, .per_peer = 4});
  std::vector<ConnectionBudget::Id> ids;
  for (const auto* peer : {"a", "a", "b", "c", "d", "e"}) {
    ids.push_back(budget.take(peer));
    budget.requested(ids.back());
  }
  EXPECT_FALSE(budget.judge("x").admit) << "six of eight places is the others' share";
  budget.trust("a");
  EXPECT_EQ(budget.judge("x").admit, true) << "a's two connections now count as a device's";
  EXPECT_EQ(budget.judge("x").evict, std::nullopt);
  budget.release(ids[2]);
  budget.release(ids[0]);
  EXPECT_EQ(budget.total(), 4U);
  for (const auto* peer : {"x", "y", "z"}) budget.requested(budget.take(peer));
  EXPECT_FALSE(budget.judge("w").admit) << "c, d, e, x, y, z fill the share again";
  EXPECT_TRUE(budget.judge("a").admit);
}

TEST(ConnectionBudget, RefusalsAndEvictionsAreToldOnceForEachBurst) {
  using Clock = BurstLog::Clock;
  BurstLog log(std::chrono::seconds(10));
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  struct Event {
    int at_seconds;
    bool evicted;
    std::optional<std::size_t> refused_before, evicted_before;  // set: a line is written
  };
  // A burst of five, quiet for 10 s, a burst of two, then one more 10 s later.
  const std::vector<Event> events{
      {0, false, 0, 0},   {1, true, {}, {}}, {2, true, {}, {}},  {9, false, {}, {}},
      {18, true, {}, {}}, {28, false, 2, 3}, {30, true, {}, {}}, {40, false, 1, 1},
  };
  for (const auto& e : events) {
    const auto line = log.note(e.evicted, t0 + std::chrono::seconds(e.at_seconds));
    ASSERT_EQ(line.has_value(), e.refused_before.has_value()) << "at " << e.at_seconds << " s";
    if (line) {
      EXPECT_EQ(line->refused, *e.refused_before) << "at " << e.at_seconds << " s";
      EXPECT_EQ(line->evicted, *e.evicted_before) << "at " << e.at_seconds << " s";
    }
  }
}

TEST(ConnectionBudget, ReleasedPlacesAreFreeAgain) {
  ConnectionBudget budget({.total = 2, .per_peer = 2});
  const auto first = budget.take("a");
  const auto second = budget.take("a");
  EXPECT_FALSE(budget.judge("a").admit);
  budget.release(first);
  EXPECT_EQ(budget.total(), 1U);
  EXPECT_TRUE(budget.judge("a").admit);
  // A second release of the same connection changes nothing.
  budget.release(first);
  EXPECT_EQ(budget.total(), 1U);
  budget.release(second);
  EXPECT_EQ(budget.total(), 0U);
}

}  // namespace
}  // namespace kelpo::hub
