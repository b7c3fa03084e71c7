#include "online/call_failures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpo::online {
namespace {

// A periodic call that fails at every turn writes its first failure, then one summary a minute
// while the failures last, then its recovery; each call's run is its own.
TEST(CallFailuresTest, ARunIsWrittenFirstThenOnceAMinuteThenItsRecovery) {
  struct Step {
    std::string call;
    bool fails;
    std::string text;
    std::int64_t at_ms;
    std::string line;  // empty: nothing written
  };
  const std::vector<Step> steps = {
      {"heartbeat", true, "down", 0, "kelpo online: heartbeat: down"},
      {"heartbeat", true, "down", 30'000, ""},
      {"sending scheduled orders", true, "locked", 40'000,
       "kelpo online: sending scheduled orders: locked"},
      {"heartbeat", true, "busy", 59'999, ""},
      {"heartbeat", true, "gone", 60'000,
       "kelpo online: heartbeat still failing: 3 more failures, the last: gone"},
      {"heartbeat", true, "gone", 90'000, ""},
      {"sending scheduled orders", false, "", 95'000,
       "kelpo online: sending scheduled orders recovered after 1 failure"},
      {"heartbeat", true, "gone", 120'000,
       "kelpo online: heartbeat still failing: 2 more failures, the last: gone"},
      // The clock went back: the summary is written at once.
      {"heartbeat", true, "back", 100'000,
       "kelpo online: heartbeat still failing: 1 more failure, the last: back"},
      {"heartbeat", false, "", 130'000, "kelpo online: heartbeat recovered after 7 failures"},
      {"heartbeat", false, "", 160'000, ""},
      {"sending scheduled orders", false, "", 170'000, ""},
      // A later failure starts a run of its own.
      {"heartbeat", true, "again", 190'000, "kelpo online: heartbeat: again"},
  };
  CallFailures log;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const auto line =
        step.fails ? log.failed(step.call, step.text, step.at_ms) : log.succeeded(step.call);
    EXPECT_EQ(line.value_or(""), step.line) << "step " << i;
  }
}

}  // namespace
}  // namespace kelpo::online
