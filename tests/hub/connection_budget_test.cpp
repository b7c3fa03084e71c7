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
  // Half the descriptors, at most 512; a quarter of that for one address and for one device, at
  // most 64.
  const std::vector<Case> cases{
      {1024, 512, 64}, {1048576, 512, 64}, {256, 128, 32}, {100, 50, 12}, {6, 4, 1}};
  for (const auto& c : cases) {
    const auto limits = network_connection_limits(c.open_files);
    EXPECT_EQ(limits.total, c.total) << c.open_files;
    EXPECT_EQ(limits.per_peer, c.per_peer) << c.open_files;
    EXPECT_EQ(limits.per_device, c.per_peer) << c.open_files;
  }
}

// A connection as the listener has seen it: never a request, requests without a token, or a
// request that proved a device's token.
struct Held {
  std::string peer;
  std::string proved;  // the device whose token it proved
  bool asked = false;  // sent a request without a token
};

struct BudgetCase {
  const char* what;
  std::vector<Held> held;         // in order of arrival: ids 1, 2, ...
  std::set<std::string> trusted;  // addresses learned before (a restart: from the store)
  std::string newcomer;
  bool admitted;
  std::optional<ConnectionBudget::Id> evicted;
};

void check(const std::vector<BudgetCase>& cases) {
  for (const auto& c : cases) {
    // Eight places in all, four for one address and one device, six for the addresses without
    // a device's token.
    ConnectionBudget budget({.total = 8, .per_peer = 4, .per_device = 4});
    for (const auto& address : c.trusted) budget.trust(address);
    for (const auto& h : c.held) {
      const auto id = budget.take(h.peer);
      if (h.asked) budget.requested(id, "");
      if (!h.proved.empty()) budget.requested(id, h.proved);
    }
    const auto verdict = budget.judge(c.newcomer);
    EXPECT_EQ(verdict.admit, c.admitted) << c.what;
    EXPECT_EQ(verdict.evict, c.evicted) << c.what;
  }
}

// What each kind of connection keeps, against a newcomer from a device's address and from a
// stranger's, while the hub runs and after a restart (a new budget, the devices' addresses
// learned from the store, every old connection gone).
TEST(ConnectionBudget, OnlyAProvedTokenKeepsAPlaceForEitherNewcomer) {
  const Held n1{"u1"}, n2{"u2"}, n3{"u3"};                                // never asked
  const Held a1{"u1", "", true}, a2{"u2", "", true}, a3{"u3", "", true};  // asked, no token
  const Held dn{"d"}, dp{"d", "reg"};  // the register's address: never asked, proved
  const Held p1{"p1", "tab1"}, p2{"p2", "tab2"}, p3{"p3", "tab3"};
  const std::vector<BudgetCase> cases{
      // The strangers' share (six) is full.
      {"never asked: a stranger takes the longest held",
       {n1, n1, n2, n2, n3, n3},
       {},
       "x",
       true,
       1},
      {"asked without a token: a stranger takes the longest held all the same",
       {a1, a1, a2, a2, a3, a3},
       {},
       "x",
       true,
       1},
      {"asked without a token: the address holding the most gives way first",
       {a1, a2, a3, a3, a3, a1},
       {},
       "x",
       true,
       3},
      {"asked without a token: a device's address finds a kept place",
       {a1, a1, a2, a2, a3, a3},
       {"d"},
       "d",
       true,
       std::nullopt},
      // Every place is taken.
      {"proved: a stranger takes a stranger's place, never a proved one",
       {dp, dp, a1, a1, a2, a2, a3, a3},
       {},
       "x",
       true,
       3},
      {"proved: a device's newcomer too takes a stranger's place",
       {dp, dp, a1, a1, a2, a2, a3, n3},
       {},
       "d",
       true,
       3},
      {"all proved: nobody is let in",
       {dp, dp, dp, dp, p1, p2, p3, p3},
       {},
       "x",
       false,
       std::nullopt},
      {"all proved: a device's newcomer waits too",
       {dp, dp, dp, p1, p1, p2, p3, p3},
       {},
       "d",
       false,
       std::nullopt},
      {"a device's connection that asked nothing yet is kept from strangers",
       {dn, dn, p1, p1, p2, p2, p3, p3},
       {"d"},
       "x",
       false,
       std::nullopt},
      {"a device's connection that asked nothing yet gives way to a device's newcomer",
       {dn, dn, p1, p1, p2, p2, p3, p3},
       {"d"},
       "p1",
       true,
       1},
      // After a restart the flood came back first; the devices' addresses are known.
      {"after a restart: the register's old address finds a kept place",
       {a1, a1, a2, a2, a3, a3},
       {"d"},
       "d",
       true,
       std::nullopt},
      {"after a restart: the register from a new address takes a stranger's place",
       {a1, a1, a2, a2, a3, a3},
       {"d"},
       "y",
       true,
       1},
      {"after a restart: a stranger takes a stranger's place, never the device's fresh one",
       {dn, dn, a1, a1, a2, a2, a3, a3},
       {"d"},
       "x",
       true,
       3},
      {"after a restart: the register's newcomer takes a stranger's place before its own",
       {dn, dn, a1, a1, a2, a2, a3, n3},
       {"d"},
       "d",
       true,
       3},
  };
  check(cases);
}

// One device's token used from many addresses keeps at most its share of the places: the rest
// give way first, to anyone.
TEST(ConnectionBudget, ADeviceKeepsOnlyItsShareOfThePlaces) {
  const Held t1{"t1", "tab"}, t2{"t2", "tab"}, t3{"t3", "tab"}, r{"r", "reg"};
  const std::vector<BudgetCase> cases{
      {"the tablet's fifth connection is the first to give way to a stranger",
       {t1, t1, t2, t2, t3, t3, t3, r},
       {},
       "x",
       true,
       5},
      {"and to the register", {t1, t1, t2, t2, t3, t3, t3, r}, {}, "r", true, 5},
      {"within its share it keeps every place",
       {t1, t1, t2, t2, r, r, r, r},
       {},
       "x",
       false,
       std::nullopt},
  };
  check(cases);
}

TEST(ConnectionBudget, AConnectionPastItsDeviceShareKeepsAPlaceOnceOneIsFree) {
  ConnectionBudget budget({.total = 8, .per_peer = 4, .per_device = 2});
  const auto first = budget.take("a");
  const auto second = budget.take("b");
  const auto third = budget.take("c");
  EXPECT_TRUE(budget.requested(first, "tab"));
  EXPECT_TRUE(budget.requested(second, "tab"));
  EXPECT_FALSE(budget.requested(third, "tab")) << "past the device's share of two";
  EXPECT_FALSE(budget.requested(third, "")) << "a request without a token keeps nothing";
  budget.release(first);
  EXPECT_TRUE(budget.requested(third, "tab")) << "its next request keeps the place now free";
  const auto ids = budget.proved_by("tab");
  EXPECT_EQ(ids, (std::vector<ConnectionBudget::Id>{second, third}));
  EXPECT_TRUE(budget.trusted("c"));
  EXPECT_FALSE(budget.trusted("x"));
}

TEST(ConnectionBudget, AnAddressThatPresentsADeviceTokenLeavesTheOthersShare) {
  ConnectionBudget budget({.total = 8, .per_peer = 4, .per_device = 4});
  std::vector<ConnectionBudget::Id> ids;
  for (const auto* peer : {"a", "a", "b", "c", "d", "e"}) ids.push_back(budget.take(peer));
  // Strangers' connections give way to each other, but the share stays full.
  EXPECT_EQ(budget.judge("x").evict, ids[0]) << "six of eight places is the others' share";
  budget.requested(ids[0], "reg");
  EXPECT_EQ(budget.judge("x").admit, true) << "a's two connections now count as a device's";
  EXPECT_EQ(budget.judge("x").evict, std::nullopt);
  budget.release(ids[2]);
  budget.release(ids[0]);
  EXPECT_EQ(budget.total(), 4U);
  for (const auto* peer : {"x", "y", "z"}) budget.take(peer);
  EXPECT_TRUE(budget.judge("w").evict.has_value()) << "c, d, e, x, y, z fill the share again";
  EXPECT_EQ(budget.judge("a").evict, std::nullopt);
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
