#include "hub/net/connection_budget.hpp"

#include <gtest/gtest.h>

#include <optional>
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

TEST(ConnectionBudget, ANewcomerTakesAPlaceOnlyFromAnAddressHoldingMoreThanItsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> held;  // one entry per connection already counted
    std::string newcomer;
    bool admitted;
    std::optional<std::string> evicted;
  };
  // Six places in all, three for one address.
  const std::vector<Case> cases{
      {"room left", {"a", "a", "b"}, "c", true, std::nullopt},
      {"an address at its own limit", {"a", "a", "a"}, "a", false, std::nullopt},
      {"full: the flooding address gives up a place",
       {"a", "a", "a", "b", "b", "c"},
       "d",
       true,
       "a"},
      {"full: an address one short of the heaviest takes nothing",
       {"a", "a", "a", "b", "b", "c"},
       "b",
       false,
       std::nullopt},
      {"full: a first connection takes one from an address holding two",
       {"a", "a", "b", "b", "c", "c"},
       "d",
       true,
       "a"},
      {"full with one each: nobody is shut out for another",
       {"a", "b", "c", "d", "e", "f"},
       "g",
       false,
       std::nullopt},
      {"full: the newcomer's own address is not the one that gives way",
       {"a", "a", "a", "b", "b", "b"},
       "c",
       true,
       "a"},
  };
  for (const auto& c : cases) {
    ConnectionBudget budget({.total = 6, .per_peer = 3});
    for (const auto& peer : c.held) budget.take(peer);
    const auto verdict = budget.judge(c.newcomer);
    EXPECT_EQ(verdict.admit, c.admitted) << c.what;
    EXPECT_EQ(verdict.evict_from, c.evicted) << c.what;
  }
}

TEST(ConnectionBudget, ReleasedPlacesAreFreeAgain) {
  ConnectionBudget budget({.total = 2, .per_peer = 2});
  budget.take("a");
  budget.take("a");
  EXPECT_FALSE(budget.judge("a").admit);
  budget.release("a");
  EXPECT_EQ(budget.total(), 1U);
  EXPECT_TRUE(budget.judge("a").admit);
  // A release of an address that holds nothing changes nothing.
  budget.release("z");
  EXPECT_EQ(budget.total(), 1U);
  budget.release("a");
  EXPECT_EQ(budget.total(), 0U);
}

}  // namespace
}  // namespace kelpo::hub
