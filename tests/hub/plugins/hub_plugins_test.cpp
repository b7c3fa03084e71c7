#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "core/json/value.hpp"
#include "hub/api/token.hpp"
#include "hub/hub.hpp"
#include "hub/plugins/fake_plugin.hpp"
#include "hub/plugins/plugin.hpp"
#include "store/direct_rows.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/online/plugins.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

using testing::FakePlugin;

class HubPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  std::unique_ptr<HubHandle> start_with(std::shared_ptr<FakePlugin> plugin) {
    HubConfig c;
    c.local_token = new_token();
    c.store = std::make_unique<store::Store>(*store_);
    c.io_threads = 1;
    c.handler_threads = 1;
    c.announce = false;
    c.plugins = {std::move(plugin)};
    c.plugin_period = std::chrono::milliseconds(5);
    auto hub = start(std::move(c));
    EXPECT_TRUE(hub) << hub.error();
    return hub ? std::move(*hub) : nullptr;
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

  std::int64_t latest() { return store::events::latest_seq(*store_->acquire()).value(); }

  // Waits (a generous bound, never part of what is checked) until the plugin handled `seq`.
  static void wait_for(const FakePlugin& plugin, std::int64_t seq) {
    for (int i = 0; i < 4000; ++i) {
      const auto handled = plugin.handled();
      if (!handled.empty() && handled.back() >= seq) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (std::int64_t s = first; s <= last; ++s) out.push_back(s);
    return out;
  }

  store::testing::TempDir dir_;
  std::optional<store::Store> store_;
};

// The hub runs its plugins from the start: an enabled plugin reads the log in order, and after
// a restart of the hub its successor goes on from the saved cursor with no gap.
TEST_F(HubPluginsTest, DeliveryGoesOnAcrossARestartWithoutAGap) {
  store::testing::exec(*store_,
                       "INSERT INTO plugin (id, enabled, installed_at, updated_at)"
                       " VALUES ('fake', 1, 1, 1)");
  append_events(150);
  const std::int64_t first_batch = latest();

  auto before = std::make_shared<FakePlugin>("fake");
  auto hub = start_with(before);
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->state()->plugins->size(), 1u);
  wait_for(*before, first_batch);
  hub->shutdown();
  hub.reset();
  const std::int64_t saved = store::plugins::cursor(*store_->acquire(), "fake").value().value();
  EXPECT_EQ(before->handled(), range(1, saved));
  EXPECT_GE(saved, first_batch);

  append_events(20);
  auto after = std::make_shared<FakePlugin>("fake");
  hub = start_with(after);
  ASSERT_TRUE(hub);
  wait_for(*after, latest());
  hub->shutdown();
  EXPECT_EQ(after->handled(), range(saved + 1, latest()));
  EXPECT_GE(before->ticks(), 1);
  EXPECT_GE(after->ticks(), 1);
}

}  // namespace
}  // namespace kelpo::hub
