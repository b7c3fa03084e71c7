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
    std::size_t allowance;
  };
  // Half the descriptors, at most 512; a quarter of that for one address and for one device, at
  // most 64; an eighth of an address's share for a trusted address's unproven connections.
  const std::vector<Case> cases{
      {1024, 512, 64, 8}, {1048576, 512, 64, 8}, {256, 128, 32, 4}, {100, 50, 12, 1}, {6, 4, 1, 1}};
  for (const auto& c : cases) {
    const auto limits = network_connection_limits(c.open_files);
    EXPECT_EQ(limits.total, c.total) << c.open_files;
    EXPECT_EQ(limits.per_peer, c.per_peer) << c.open_files;
    EXPECT_EQ(limits.per_device, c.per_peer) << c.open_files;
    EXPECT_EQ(limits.unproven_allowance, c.allowance) << c.open_files;
  }
}

// A connection as the listener has seen it: one that proved nothing (never a request, or
// requests without a token: the listener tells the budget nothing of those), or one whose
// request proved a device's token.
struct Held {
  std::string peer;
  std::string proved;  // the device whose token it proved
};

// Where a device was seen before the connections held came: a token it proved there on a
// connection since closed, or, after a restart, its last address from the store.
struct Seen {
  std::string peer;
  std::string device;
  bool proved = true;  // false: only the store's hint of a restart
};

struct BudgetCase {
  const char* what;
  std::vector<Held> held;  // in order of arrival: 1, 2, ... in `evicted`
  std::vector<Seen> seen;  // before any of them
  std::string newcomer;
  bool admitted;
  std::optional<ConnectionBudget::Id> evicted;
  std::vector<std::string> revoked{};  // devices whose pairing was revoked before the newcomer
};

void check(const std::vector<BudgetCase>& cases) {
  for (const auto& c : cases) {
    // Eight places in all, four for one address and one device, six for strangers; a trusted
    // address shelters two of its connections that proved nothing.
    ConnectionBudget budget({.total = 8, .per_peer = 4, .per_device = 4, .unproven_allowance = 2});
    for (const auto& s : c.seen) {
      if (s.proved) {
        const auto id = budget.take(s.peer);
        budget.requested(id, s.device);
        budget.release(id);
      } else {
        budget.hint(s.peer, s.device);
      }
    }
    std::vector<ConnectionBudget::Id> ids;
    for (const auto& h : c.held) {
      ids.push_back(budget.take(h.peer));
      if (!h.proved.empty()) budget.requested(ids.back(), h.proved);
    }
    for (const auto& device : c.revoked) budget.forget(device);
    const auto verdict = budget.judge(c.newcomer);
    EXPECT_EQ(verdict.admit, c.admitted) << c.what;
    std::optional<ConnectionBudget::Id> evicted;
    if (c.evicted) evicted = ids.at(*c.evicted - 1);
    EXPECT_EQ(verdict.evict, evicted) << c.what;
  }
}

// What each kind of connection keeps, against a newcomer from a device's address and from a
// stranger's, while the hub runs and after a restart (a new budget, the devices' addresses
// learned from the store as hints, every old connection gone).
TEST(ConnectionBudget, OnlyAProvedTokenKeepsAPlaceForEitherNewcomer) {
  const Held n1{"u1"}, n2{"u2"}, n3{"u3"};  // proved nothing
  const Held dn{"d"}, dp{"d", "reg"};       // the register's address: proved nothing, proved
  const Held p1{"p1", "tab1"}, p2{"p2", "tab2"}, p3{"p3", "tab3"};
  const std::vector<Seen> last_seen{{"d", "reg", false}};  // a restart's hint
  const std::vector<BudgetCase> cases{
      // The strangers' share (six) is full.
      {"a stranger takes the longest held", {n1, n1, n2, n2, n3, n3}, {}, "x", true, 1},
      {"the address holding the most gives way first", {n1, n2, n3, n3, n3, n1}, {}, "x", true, 3},
      {"a device's address finds a kept place",
       {n1, n1, n2, n2, n3, n3},
       {{"d", "reg"}},
       "d",
       true,
       std::nullopt},
      // Every place is taken.
      {"proved: a stranger takes a stranger's place, never a proved one",
       {dp, dp, n1, n1, n2, n2, n3, n3},
       {},
       "x",
       true,
       3},
      {"proved: a device's newcomer too takes a stranger's place",
       {dp, dp, n1, n1, n2, n2, n3, n3},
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
      {"a device's connections that proved nothing yet are kept from strangers, within the "
       "allowance",
       {dn, dn, p1, p1, p2, p2, p3, p3},
       {{"d", "reg"}},
       "x",
       false,
       std::nullopt},
      {"past the allowance the oldest of them gives way to a stranger",
       {dn, dn, dn, p1, p2, p2, p3, p3},
       {{"d", "reg"}},
       "x",
       true,
       1},
      {"a device's connection that proved nothing yet gives way to a device's newcomer",
       {dn, dn, p1, p1, p2, p2, p3, p3},
       {{"d", "reg"}},
       "p1",
       true,
       1},
      // After a restart the flood came back first; the devices' last addresses are hints.
      {"after a restart: the register's old address finds a kept place",
       {n1, n1, n2, n2, n3, n3},
       last_seen,
       "d",
       true,
       std::nullopt},
      {"after a restart: the register from a new address takes a stranger's place",
       {n1, n1, n2, n2, n3, n3},
       last_seen,
       "y",
       true,
       1},
      {"after a restart: a stranger takes a stranger's place, never the device's fresh one",
       {dn, dn, n1, n1, n2, n2, n3, n3},
       last_seen,
       "x",
       true,
       3},
      {"after a restart: the register's newcomer takes a stranger's place before its own",
       {dn, dn, n1, n1, n2, n2, n3, n3},
       last_seen,
       "d",
       true,
       3},
      {"after a restart: a hint is dropped once its device proves its token elsewhere",
       {dn, dn, p1, p1, p2, p2, p3, p3},
       {{"d", "reg", false}, {"e", "reg"}},
       "x",
       true,
       1},
  };
  check(cases);
}

// An address a device proved its token from, while the device lives, after its pairing was
// revoked, and after a restart from its last address: its connections that proved nothing fill
// every place (a guest's tablet, or whoever took over its lease), and a stranger or a paired
// device from a new address still gets one in place of the longest held past the allowance.
TEST(ConnectionBudget, AnAddressTrustShieldsOnlyASmallAllowanceOfUnprovenConnections) {
  const Held t1{"t1"}, t2{"t2"};
  const std::vector<Held> filled{t1, t1, t1, t1, t2, t2, t2, t2};
  const std::vector<Seen> proved{{"t1", "tab"}, {"t2", "tab"}};
  const std::vector<Seen> hinted{{"t1", "tab", false}, {"t2", "tab", false}};
  const std::vector<BudgetCase> cases{
      {"trusted by a live device: a stranger", filled, proved, "x", true, 1},
      {"trusted by a live device: a device from a new address", filled, proved, "r", true, 1},
      {"trusted by a revoked device: a stranger", filled, proved, "x", true, 1, {"tab"}},
      {"trusted by a revoked device: a device from a new address",
       filled,
       proved,
       "r",
       true,
       1,
       {"tab"}},
      {"a restart's last address: a stranger", filled, hinted, "x", true, 1},
      {"a restart's last address: a device from a new address", filled, hinted, "r", true, 1},
      // Within its allowance a trusted address's connections stay kept from strangers, until the
      // device that trusted it is revoked.
      {"within the allowance: kept",
       {t1, t1, t2, t2, Held{"p", "reg"}, Held{"p", "reg"}, Held{"q", "reg"}, Held{"q", "reg"}},
       proved,
       "x",
       false,
       std::nullopt},
      {"within the allowance, its device revoked: a stranger's place",
       {t1, t1, t2, t2, Held{"p", "reg"}, Held{"p", "reg"}, Held{"q", "reg"}, Held{"q", "reg"}},
       proved,
       "x",
       true,
       1,
       {"tab"}},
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
  budget.release(first);
  EXPECT_TRUE(budget.requested(third, "tab")) << "its next request keeps the place now free";
  const auto ids = budget.proved_by("tab");
  EXPECT_EQ(ids, (std::vector<ConnectionBudget::Id>{second, third}));
  EXPECT_TRUE(budget.trusted("c"));
  EXPECT_FALSE(budget.trusted("x"));
}

TEST(ConnectionBudget, AnAddressThatPresentsADeviceTokenLeavesTheOthersShare) {
  ConnectionBudget budget({.total = 8, .per_peer = 4, .per_device = 4, .unproven_allowance = 2});
  std::vector<ConnectionBudget::Id> ids;
  for (const auto* peer : {"a", "a", "b", "c", "d", "e"}) ids.push_back(budget.take(peer));
  // Strangers' connections give way to each other, but the share stays full.
  EXPECT_EQ(budget.judge("x").evict, ids[0]) << "six of eight places is the others' share";
  budget.requested(ids[0], "reg");
  EXPECT_EQ(budget.judge("x").admit, true)
      << "a's two connections now count as a device's: one proved, one within the allowance";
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
