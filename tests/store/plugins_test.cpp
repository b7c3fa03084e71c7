#include "store/online/plugins.hpp"
#include "store/event_types.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "store/direct_rows.hpp"
#include "store/events.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using core::json::Json;
using plugins::PluginRow;
using testing::kRowTime;
using testing::TempDir;

class PluginsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  // Appends `count` events in one committed transaction.
  void append_events(int count) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(events::append(*tx, {.type = EventType::PrinterUpdated,
                                       .entity_id = "printer-" + std::to_string(i),
                                       .payload = Json::object()}));
    }
    ASSERT_TRUE(tx->commit());
  }

  PluginRow switch_plugin(const std::string& id, bool enabled, std::int64_t now) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto row = plugins::set_enabled(*tx, id, enabled, std::string_view("staff-1"), now);
    EXPECT_TRUE(row) << row.error().text();
    EXPECT_TRUE(tx->commit());
    return row ? *row : PluginRow{};
  }

  std::optional<std::int64_t> cursor_of(const std::string& id) {
    auto seq = plugins::cursor(*store_->acquire(), id);
    EXPECT_TRUE(seq) << seq.error().text();
    return seq ? *seq : std::nullopt;
  }

  std::int64_t count(std::string_view sql) { return testing::scalar<std::int64_t>(*store_, sql); }

  TempDir dir_;
  std::optional<Store> store_;
};

// The first switch-on starts the cursor at the newest event, before its own `plugin.updated`,
// so that event is the first the plugin receives; later switches keep the cursor.
TEST_F(PluginsStoreTest, FirstSwitchOnStartsTheCursorBeforeItsOwnEvent) {
  append_events(41);
  const PluginRow on = switch_plugin("kelpo_online", true, kRowTime);
  EXPECT_EQ(on.id, "kelpo_online");
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(on.installed_at, kRowTime);
  EXPECT_EQ(on.settings, Json::object());
  EXPECT_EQ(cursor_of("kelpo_online"), 41);

  auto events = events::since(*store_->acquire(), 41, 10);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].seq, 42);
  EXPECT_EQ((*events)[0].type, "plugin.updated");
  EXPECT_EQ((*events)[0].entity, "plugin");
  EXPECT_EQ((*events)[0].entity_id, "kelpo_online");
  EXPECT_EQ((*events)[0].staff_id, "staff-1");
  EXPECT_EQ(core::json::to_compact((*events)[0].payload),
            R"({"enabled":true,"id":"kelpo_online"})");

  // Moved by the host, then switched off, on again: the cursor stays where the host left it.
  testing::write(*store_,
                 [](db::Connection& c) { return plugins::set_cursor(c, "kelpo_online", 42); });
  switch_plugin("kelpo_online", false, kRowTime + 5);
  append_events(3);
  const PluginRow again = switch_plugin("kelpo_online", true, kRowTime + 9);
  EXPECT_EQ(cursor_of("kelpo_online"), 42);
  EXPECT_EQ(again.installed_at, kRowTime);
  EXPECT_EQ(again.updated_at, kRowTime + 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'plugin.updated'"), 3);
}

TEST_F(PluginsStoreTest, SwitchingOnWithAnEmptyLogStartsAtZero) {
  switch_plugin("p", true, kRowTime);
  EXPECT_EQ(cursor_of("p"), 0);
}

TEST_F(PluginsStoreTest, SwitchingOffAPluginWithoutARowMakesTheRowAndNoCursor) {
  const PluginRow off = switch_plugin("p", false, kRowTime);
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(cursor_of("p"), std::nullopt);
  auto payload = testing::scalar<std::string>(*store_, "SELECT payload FROM event");
  EXPECT_EQ(payload, R"({"enabled":false,"id":"p"})");
}

TEST_F(PluginsStoreTest, ReadingRowsNeverMakesOne) {
  auto row = plugins::get_row(*store_->acquire(), "kelpo_online");
  ASSERT_TRUE(row);
  EXPECT_FALSE(*row);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plugin"), 0);
}

TEST_F(PluginsStoreTest, RowsListByIdAndUnreadableSettingsFailTheRead) {
  testing::exec(*store_,
                "INSERT INTO plugin (id, enabled, installed_at, updated_at) VALUES "
                "('b', 1, 1, 1), ('a', 0, 2, 2)");
  auto rows = plugins::list_rows(*store_->acquire());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "a");
  EXPECT_FALSE((*rows)[0].enabled);
  EXPECT_EQ((*rows)[1].id, "b");
  EXPECT_TRUE((*rows)[1].enabled);

  testing::exec(*store_, "UPDATE plugin SET settings = '{' WHERE id = 'b'");
  auto one = plugins::get_row(*store_->acquire(), "b");
  ASSERT_FALSE(one);
  ASSERT_NE(one.error().json(), nullptr);
  EXPECT_STREQ(one.error().json()->what, "plugin.settings");
  EXPECT_FALSE(plugins::list_rows(*store_->acquire()));
}

TEST_F(PluginsStoreTest, KeysMakeTheRowAndReplaceTheirValue) {
  testing::write(
      *store_, [](db::Connection& c) { return plugins::kv_set(c, "p", "link", "one", kRowTime); });
  testing::write(*store_, [](db::Connection& c) {
    return plugins::kv_set(c, "p", "link", "two", kRowTime + 7);
  });
  auto connection = store_->acquire();
  ASSERT_TRUE(connection);
  EXPECT_EQ(plugins::kv_get(*connection, "p", "link").value(), "two");
  EXPECT_EQ(plugins::kv_get(*connection, "other", "link").value(), std::nullopt);

  auto row = plugins::get_row(*connection, "p").value();
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->installed_at, kRowTime);
  EXPECT_EQ(row->updated_at, kRowTime);  // a key write is no switch

  testing::write(*store_, [](db::Connection& c) { return plugins::kv_delete(c, "p", "link"); });
  testing::write(*store_,
                 [](db::Connection& c) { return plugins::kv_delete(c, "p", "never-written"); });
  EXPECT_EQ(plugins::kv_get(*connection, "p", "link").value(), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event"), 0);  // keys never reach the log
}

TEST_F(PluginsStoreTest, ACursorTakesWhatItIsGiven) {
  switch_plugin("p", true, kRowTime);
  testing::write(*store_, [](db::Connection& c) { return plugins::set_cursor(c, "p", 10); });
  testing::write(*store_, [](db::Connection& c) { return plugins::set_cursor(c, "p", 4); });
  EXPECT_EQ(cursor_of("p"), 4);
}

}  // namespace
}  // namespace kelpo::store
