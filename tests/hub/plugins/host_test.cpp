#include "hub/plugins/host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json/value.hpp"
#include "hub/plugins/fake_plugin.hpp"
#include "hub/plugins/host_task.hpp"
#include "store/direct_rows.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/online/plugins.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub::plugins {
namespace {

using hub::testing::FakePlugin;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kT0 = 1'800'000'000'000;

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(last - first + 1));
  std::iota(out.begin(), out.end(), first);
  return out;
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  // The plugin's row, on, with its cursor at `cursor` (none: no cursor row).
  void enable(const std::string& id, std::optional<std::int64_t> cursor = 0) {
    store::testing::exec(*store_,
                         "INSERT INTO plugin (id, enabled, installed_at, updated_at)"
                         " VALUES (?, 1, 1, 1) ON CONFLICT (id) DO UPDATE SET enabled = 1",
                         id);
    if (cursor) {
      store::testing::write(*store_, [&](store::db::Connection& c) {
        return store::plugins::set_cursor(c, id, *cursor);
      });
    }
  }

  void append_events(int count) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(store::events::append(*tx, {.type = store::EventType::PrinterUpdated,
                                              .entity_id = "printer",
                                              .payload = core::json::Json::object()}));
    }
    ASSERT_TRUE(tx->commit());
  }

  std::int64_t cursor_of(const std::string& id) {
    return store::plugins::cursor(*store_->acquire(), id).value().value_or(-1);
  }

  std::unique_ptr<PluginHost> host(PluginList plugins, HostOptions options = {}) {
    return std::make_unique<PluginHost>(
        *store_, std::make_shared<const PluginList>(std::move(plugins)), clock_, options,
        [this](std::string_view line) { lines_.emplace_back(line); });
  }

  store::testing::TempDir dir_;
  std::optional<store::Store> store_;
  core::ManualClock clock_{kT0};
  std::vector<std::string> lines_;
};

// A plugin behind by 250 events catches up 100 per pass, its cursor saved after each event.
TEST_F(PluginHostTest, DeliversAtMostAHundredEventsPerPassInOrder) {
  append_events(250);
  auto a = std::make_shared<FakePlugin>("a");
  enable("a");
  auto h = host({a});

  const struct {
    std::vector<std::int64_t> handled;
    std::int64_t cursor;
  } passes[] = {
      {range(1, 100), 100}, {range(1, 200), 200}, {range(1, 250), 250}, {range(1, 250), 250}};
  for (const auto& expected : passes) {
    ASSERT_TRUE(h->deliver());
    EXPECT_EQ(a->handled(), expected.handled);
    EXPECT_EQ(cursor_of("a"), expected.cursor);
  }
  EXPECT_THAT(lines_, IsEmpty());
}

// The cursor moves one event at a time: a failure in the middle of a batch leaves it at the last
// event handled, and the rest of that batch waits.
TEST_F(PluginHostTest, TheCursorStaysAtTheLastEventHandled) {
  append_events(10);
  auto a = std::make_shared<FakePlugin>("a");
  a->refuse([](const store::Event& e) -> std::optional<PluginError> {
    if (e.seq == 7) return PluginError::cloud("unreachable");
    return std::nullopt;
  });
  enable("a");
  ASSERT_TRUE(host({a})->deliver());
  EXPECT_EQ(a->offered(), range(1, 7));
  EXPECT_EQ(cursor_of("a"), 6);
  EXPECT_THAT(lines_, ElementsAre("plugin a failed on event 7: cloud: unreachable"));
}

// A transient failure (the service unreachable, a store failure) is offered again at every pass,
// without limit, and nothing after it reaches the plugin before it succeeds.
TEST_F(PluginHostTest, TransientFailuresRetryInOrderWithoutLimit) {
  append_events(5);
  auto a = std::make_shared<FakePlugin>("a");
  int failures_left = 12;
  a->refuse([&](const store::Event& e) -> std::optional<PluginError> {
    if (e.seq == 3 && failures_left > 0) {
      --failures_left;
      return failures_left % 2 ? PluginError::cloud("down")
                               : PluginError(store::db::Error::row_not_found());
    }
    return std::nullopt;
  });
  enable("a");
  auto h = host({a});
  for (int pass = 0; pass < 12; ++pass) ASSERT_TRUE(h->deliver());
  EXPECT_EQ(a->handled(), range(1, 2));
  EXPECT_EQ(cursor_of("a"), 2);

  ASSERT_TRUE(h->deliver());
  EXPECT_EQ(a->handled(), range(1, 5));
  std::vector<std::int64_t> offered = {1, 2};
  offered.insert(offered.end(), 13, 3);
  offered.insert(offered.end(), {4, 5});
  EXPECT_EQ(a->offered(), offered);
  // Within a minute: the first failure and the recovery, nothing in between.
  EXPECT_THAT(lines_, ElementsAre("plugin a failed on event 3: cloud: down",
                                  "plugin a recovered on event 3 after 12 failures"));
}

// A failure retried at every pass (a report the service cannot take, once a second) writes its
// first line, then one summary a minute while it lasts, then its recovery.
TEST_F(PluginHostTest, ARetriedFailureIsLoggedFirstThenOnceAMinuteThenItsRecovery) {
  append_events(3);
  auto a = std::make_shared<FakePlugin>("a");
  int pass = 0;
  bool down = true;
  a->refuse([&](const store::Event& e) -> std::optional<PluginError> {
    if (e.seq != 2 || !down) return std::nullopt;
    return PluginError::cloud(pass < 100 ? "down" : "busy");
  });
  enable("a");
  auto h = host({a});
  for (; pass < 150; ++pass) {
    ASSERT_TRUE(h->deliver());
    clock_.advance(1000);
  }
  EXPECT_EQ(a->handled(), range(1, 1));
  down = false;
  ASSERT_TRUE(h->deliver());
  EXPECT_EQ(a->handled(), range(1, 3));
  // Failures at 0 s (written), 1..60 s (the 60th brings a summary), 61..120 s, 121..149 s.
  EXPECT_THAT(lines_, ElementsAre("plugin a failed on event 2: cloud: down",
                                  "plugin a still failing on event 2: 60 more failures, the last: "
                                  "cloud: down",
                                  "plugin a still failing on event 2: 60 more failures, the last: "
                                  "cloud: busy",
                                  "plugin a recovered on event 2 after 150 failures"));
  // A later failure starts a run of its own.
  lines_.clear();
  append_events(1);
  down = true;
  a->refuse([&](const store::Event& e) -> std::optional<PluginError> {
    if (e.seq == 4 && down) return PluginError::cloud("down again");
    return std::nullopt;
  });
  ASSERT_TRUE(h->deliver());
  EXPECT_THAT(lines_, ElementsAre("plugin a failed on event 4: cloud: down again"));
}

// An event refused for good is offered `refusal_tries` times, then logged and skipped; the
// events after it reach the plugin in the same pass. An exception counts as such a refusal.
TEST_F(PluginHostTest, APermanentRefusalIsSkippedAfterBoundedTries) {
  const struct {
    const char* name;
    std::function<std::optional<PluginError>()> fail;
    const char* text;
  } cases[] = {
      {"refused", [] { return PluginError::cloud("400 bad order").permanent(); },
       "cloud: 400 bad order"},
      {"unsupported", [] { return PluginError::unsupported(); }, "not supported by this plugin"},
      {"thrown", []() -> std::optional<PluginError> { throw std::runtime_error("boom"); }, "boom"},
  };
  std::int64_t first = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    append_events(4);
    const std::int64_t bad = first + 1;
    auto a = std::make_shared<FakePlugin>("a");
    a->refuse([&](const store::Event& e) -> std::optional<PluginError> {
      if (e.seq == bad) return c.fail();
      return std::nullopt;
    });
    enable("a", first - 1);
    auto h = host({a}, HostOptions{.refusal_tries = 3});
    ASSERT_TRUE(h->deliver());
    ASSERT_TRUE(h->deliver());
    EXPECT_EQ(a->handled(), (std::vector<std::int64_t>{first}));
    EXPECT_EQ(cursor_of("a"), first);
    ASSERT_TRUE(h->deliver());
    EXPECT_EQ(a->handled(), (std::vector<std::int64_t>{first, bad + 1, bad + 2}));
    EXPECT_EQ(cursor_of("a"), first + 3);
    const std::string failed =
        "plugin a failed on event " + std::to_string(bad) + ": " + std::string(c.text);
    EXPECT_THAT(lines_,
                ElementsAre(failed, failed, failed,
                            "plugin a skipped event " + std::to_string(bad) + " after 3 refusals"));
    first += 4;
  }
}

// Only enabled plugins take part, in list order; a row without a plugin is ignored and a plugin
// without a row is off. One plugin's failure does not hold the next one back.
TEST_F(PluginHostTest, OnlyEnabledPluginsInListOrder) {
  append_events(3);
  auto b = std::make_shared<FakePlugin>("b");
  auto a = std::make_shared<FakePlugin>("a");
  auto off = std::make_shared<FakePlugin>("off");
  auto rowless = std::make_shared<FakePlugin>("rowless");
  enable("a");
  enable("b");
  enable("ghost");
  store::testing::exec(*store_,
                       "INSERT INTO plugin (id, enabled, installed_at, updated_at)"
                       " VALUES ('off', 0, 1, 1)");
  b->refuse([](const store::Event&) -> std::optional<PluginError> {
    return PluginError::not_connected();
  });
  auto h = host({b, off, a, rowless});
  auto enabled = h->enabled();
  ASSERT_TRUE(enabled);
  ASSERT_EQ(enabled->size(), 2u);
  EXPECT_EQ((*enabled)[0]->id(), "b");
  EXPECT_EQ((*enabled)[1]->id(), "a");

  h->pass();
  EXPECT_EQ(a->handled(), range(1, 3));
  EXPECT_THAT(b->handled(), IsEmpty());
  EXPECT_THAT(off->offered(), IsEmpty());
  EXPECT_THAT(rowless->offered(), IsEmpty());
  EXPECT_EQ(a->ticks(), 1);
  EXPECT_EQ(b->ticks(), 1);  // it ticks although its delivery failed
  EXPECT_EQ(off->ticks(), 0);
  EXPECT_THAT(lines_, ElementsAre("plugin b failed on event 1: not connected"));
}

// Ticks come with the first pass, then with the first pass that begins 30 whole seconds of the
// pinned clock after the previous tick pass began (29.999 s counts as 29).
TEST_F(PluginHostTest, TicksEveryThirtySecondsOnThePinnedClock) {
  auto a = std::make_shared<FakePlugin>("a");
  enable("a");
  auto h = host({a});
  const struct {
    std::int64_t at;
    int ticks;
  } passes[] = {{kT0, 1},          {kT0 + 1'000, 1},   {kT0 + 29'999, 1},
                {kT0 + 30'000, 2}, {kT0 + 59'999, 2},  {kT0 + 60'000, 3},
                {kT0 + 95'000, 4}, {kT0 + 124'999, 4}, {kT0 + 125'000, 5}};
  for (const auto& p : passes) {
    clock_.set(p.at);
    h->pass();
    EXPECT_EQ(a->ticks(), p.ticks) << "at +" << (p.at - kT0);
  }
  // A clock set back does not silence the ticks until it catches up again.
  clock_.set(kT0);
  h->pass();
  EXPECT_EQ(a->ticks(), 6);
}

TEST_F(PluginHostTest, AFailedTickIsLoggedAndTheNextPluginTicks) {
  auto a = std::make_shared<FakePlugin>("a");
  auto b = std::make_shared<FakePlugin>("b");
  enable("a");
  enable("b");
  a->fail_ticks(PluginError::other("no menu"));
  ASSERT_TRUE(host({a, b})->tick_all());
  EXPECT_EQ(b->ticks(), 1);
  EXPECT_THAT(lines_, ElementsAre("plugin a tick failed: no menu"));
}

// A plugin without a cursor row reads the log from its start; with no plugin enabled a pass
// prints nothing.
TEST_F(PluginHostTest, NoCursorMeansTheStartOfTheLog) {
  append_events(2);
  auto a = std::make_shared<FakePlugin>("a");
  auto h = host({a});
  h->pass();
  EXPECT_THAT(a->offered(), IsEmpty());
  EXPECT_THAT(lines_, IsEmpty());
  enable("a", std::nullopt);
  h->pass();
  EXPECT_EQ(a->handled(), range(1, 2));
}

// Delivery survives a restart of the hub: a new host (and a new plugin object) on the same
// database goes on after the saved cursor, with no gap and nothing handled twice.
TEST_F(PluginHostTest, ANewHostGoesOnFromTheSavedCursor) {
  append_events(150);
  enable("a");
  auto before = std::make_shared<FakePlugin>("a");
  host({before})->deliver();
  EXPECT_EQ(before->handled(), range(1, 100));

  auto after = std::make_shared<FakePlugin>("a");
  ASSERT_TRUE(host({after})->deliver());
  EXPECT_EQ(after->handled(), range(101, 150));
}

// The timer thread runs passes on its own until it is destroyed.
TEST_F(PluginHostTest, TheHostTaskRunsPassesUntilStopped) {
  append_events(3);
  enable("a");
  auto a = std::make_shared<FakePlugin>("a");
  {
    HostTask task(host({a}), std::chrono::milliseconds(5));
    for (int i = 0; i < 2000 && a->handled().size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(a->handled(), range(1, 3));
  EXPECT_EQ(a->ticks(), 1);  // the pinned clock never moved
}

}  // namespace
}  // namespace kelpo::hub::plugins
