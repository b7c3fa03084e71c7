#include "store/settings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "store/hub_identity.hpp"
#include "store/rows_fixture.hpp"
#include "store/settings_readers.hpp"
#include "store/store.hpp"
#include "store/stored_hub_identity.hpp"

namespace kelpo::store {
namespace {

using core::json::Json;
using testing::MigratedStoreTest;

// 200 arrays nested in one another: valid JSON to SQLite, beyond the program's JSON reader.
std::string too_deep() { return std::string(200, '[') + std::string(200, ']'); }

class SettingsTest : public MigratedStoreTest {
 protected:
  void SetUp() override {
    MigratedStoreTest::SetUp();
    auto conn = store_->acquire();
    ASSERT_TRUE(conn) << conn.error().text();
    conn_.emplace(std::move(*conn));
  }

  // settings::set in a write transaction of its own.
  StoreResult<void> set(std::string_view key, const Json& value) {
    auto tx = store_->begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto done = settings::set(*tx, key, value); !done) return done;
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return {};
  }

  // Runs `sql` with `args` in a write transaction of its own.
  template <class... Args>
  void write(std::string_view sql, const Args&... args) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    auto done = tx->query(sql, args...).execute();
    ASSERT_TRUE(done) << done.error().text();
    ASSERT_TRUE(tx->commit());
  }
  // Stores `text` under `key` as it is, bypassing the settings' writers.
  void store_text(std::string_view key, std::string_view text) {
    write("INSERT OR REPLACE INTO setting (key, value) VALUES (?, ?)", key, text);
  }
  // devices::hub_id in a write transaction of its own, committed when it succeeds.
  StoreResult<std::string> hub_id() {
    auto tx = store_->begin();
    if (!tx) return std::unexpected(tx.error());
    auto id = devices::hub_id(*tx);
    if (id) {
      if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    }
    return id;
  }
  std::optional<std::string> stored_text(std::string_view key) {
    return conn_->query("SELECT value FROM setting WHERE key = ?", key)
        .fetch_optional_scalar<std::string>()
        .value();
  }

  std::optional<db::PooledConnection> conn_;
};

TEST_F(SettingsTest, SetStoresCompactSortedTextAndReplacesTheRow) {
  EXPECT_FALSE(settings::get(*conn_, "receipt").value());

  ASSERT_TRUE(set("backup.last_error", Json("x")));
  EXPECT_EQ(stored_text("backup.last_error"), "\"x\"");

  Json value = Json::object();
  value["zeta"] = 1;
  value["Alpha"] = Json::array({true, nullptr});
  value["alpha"] = "a\"b";
  ASSERT_TRUE(set("receipt", value));
  ASSERT_TRUE(set("receipt", value));
  EXPECT_EQ(stored_text("receipt"), R"({"Alpha":[true,null],"alpha":"a\"b","zeta":1})");
  EXPECT_EQ(settings::get(*conn_, "receipt").value(), value);
  EXPECT_EQ(conn_->query("SELECT COUNT(*) FROM setting").fetch_scalar<std::int64_t>().value(), 2);

  ASSERT_TRUE(set("backup.last_error", Json(7)));
  EXPECT_EQ(stored_text("backup.last_error"), "7");
}

TEST_F(SettingsTest, TextBeyondTheJsonReaderIsTheSettingJsonError) {
  store_text("inventory", too_deep());
  auto value = settings::get(*conn_, "inventory");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind(), StoreError::Kind::Json);
  EXPECT_EQ(value.error().text().rfind("invalid JSON in setting: recursion limit exceeded", 0), 0u)
      << value.error().text();
  // The record reader does not fall back to the defaults here.
  auto record = inventory::settings(*conn_);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), StoreError::Kind::Json);
}

// Each case stores a text (or nothing) under a key and reads the key's record back, shown as
// the stored value form of the record read.
TEST_F(SettingsTest, RecordsReadMissingMembersAsDefaultsAndMisfitsAsTheWholeDefaultRecord) {
  const std::string inventory_defaults =
      R"({"auto86":true,"deductOn":"sent","enabled":true,"lowStockAlerts":true,)"
      R"("stockPolicy":"allow_negative","voidMadeDefault":"ask"})";
  const std::string receipt_defaults = R"({"autoPrint":true,"footer":"","header":""})";
  const std::string backup_defaults =
      R"({"everyHours":6,"folder":null,"keep":14,"schedule":"daily","time":"23:30"})";
  struct Case {
    std::string_view key;
    std::optional<std::string> stored;
    std::string expected;
  };
  const Case cases[] = {
      {"inventory", std::nullopt, inventory_defaults},
      {"inventory", R"({"enabled":false})",
       R"({"auto86":true,"deductOn":"sent","enabled":false,"lowStockAlerts":true,)"
       R"("stockPolicy":"allow_negative","voidMadeDefault":"ask"})"},
      {"inventory", R"({"enabled":false,"deductOn":"weekly"})", inventory_defaults},
      {"inventory", R"({"deductOn":"Sent"})", inventory_defaults},
      {"inventory", R"({"enabled":null})", inventory_defaults},
      {"inventory", R"({"enabled":"false"})", inventory_defaults},
      {"inventory", R"({"stockPolicy":{"block":null},"voidMadeDefault":"return"})",
       R"({"auto86":true,"deductOn":"sent","enabled":true,"lowStockAlerts":true,)"
       R"("stockPolicy":"block","voidMadeDefault":"return"})"},
      {"inventory", R"([false,"paid"])",
       R"({"auto86":true,"deductOn":"paid","enabled":false,"lowStockAlerts":true,)"
       R"("stockPolicy":"allow_negative","voidMadeDefault":"ask"})"},
      {"inventory", R"([false,"paid","warn",false,"waste",false,true])", inventory_defaults},
      {"inventory", "null", inventory_defaults},
      {"inventory", "12", inventory_defaults},
      {"inventory", R"("enabled")", inventory_defaults},
      {"receipt", std::nullopt, receipt_defaults},
      {"receipt", R"({"header":"Calle 1","other":[1,{"x":2}]})",
       R"({"autoPrint":true,"footer":"","header":"Calle 1"})"},
      {"receipt", R"({"AutoPrint":false})", receipt_defaults},
      {"receipt", "{}", receipt_defaults},
      {"receipt", "[]", receipt_defaults},
      {"receipt", R"({"header":"A","footer":null})", receipt_defaults},
      {"backup", std::nullopt, backup_defaults},
      {"backup", R"({"everyHours":2,"folder":null,"schedule":"hourly"})",
       R"({"everyHours":2,"folder":null,"keep":14,"schedule":"hourly","time":"23:30"})"},
      {"backup", R"({"keep":30})",
       R"({"everyHours":6,"folder":null,"keep":30,"schedule":"daily","time":"23:30"})"},
      {"backup", R"({"keep":30,"schedule":"weekly"})", backup_defaults},
      {"backup", R"({"keep":30,"keep":20})",
       R"({"everyHours":6,"folder":null,"keep":20,"schedule":"daily","time":"23:30"})"},
      {"backup", R"({"everyHours":6.0})", backup_defaults},
      {"backup", R"({"everyHours":6e0})", backup_defaults},
      {"backup", R"({"everyHours":9223372036854775808})", backup_defaults},
      {"backup", R"({"keep":0,"folder":"D:\\copias","time":"7"})",
       R"({"everyHours":6,"folder":"D:\\copias","keep":0,"schedule":"daily","time":"7"})"},
      {"backup", R"({"keep":-3,"folder":"D:\\copias","time":"7"})", backup_defaults},
      {"backup", R"({"everyHours":-1,"schedule":"hourly"})", backup_defaults},
      {"backup", R"({"time":null})", backup_defaults},
      {"backup", R"([null,"hourly"])",
       R"({"everyHours":6,"folder":null,"keep":14,"schedule":"hourly","time":"23:30"})"},
      {"backup", R"([null,"hourly","01:00",1,2,3])", backup_defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " stored as " + c.stored.value_or("nothing"));
    write("DELETE FROM setting");
    if (c.stored) store_text(c.key, *c.stored);
    std::string shown;
    if (c.key == "inventory") {
      shown = core::json::to_compact(core::json::to_json(inventory::settings(*conn_).value()));
    } else if (c.key == "receipt") {
      shown =
          core::json::to_compact(core::json::to_json(printers::receipt_settings(*conn_).value()));
    } else {
      shown = core::json::to_compact(core::json::to_json(backup::load_settings(*conn_).value()));
    }
    EXPECT_EQ(shown, c.expected);
    // Reading writes nothing down.
    EXPECT_EQ(stored_text(c.key), c.stored);
  }
}

TEST_F(SettingsTest, HubIdentityIsMadeOnceAndKept) {
  auto made = hub_id();
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->size(), 36u);
  EXPECT_EQ(stored_text("hub_id"), "\"" + *made + "\"");
  EXPECT_EQ(hub_id().value(), *made);
}

TEST_F(SettingsTest, HubIdentityKeepsAnyStoredStringAndReplacesOtherValues) {
  struct Case {
    std::string stored;
    bool kept;
  };
  const Case cases[] = {{R"("abc")", true}, {R"("")", true}, {"5", false},
                        {"{}", false},      {"null", false}, {R"(["x"])", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store_text("hub_id", c.stored);
    auto id = hub_id();
    ASSERT_TRUE(id) << id.error().text();
    if (c.kept) {
      EXPECT_EQ("\"" + *id + "\"", c.stored);
    } else {
      EXPECT_EQ(id->size(), 36u);
    }
    EXPECT_EQ(stored_text("hub_id"), "\"" + *id + "\"");
  }

  store_text("hub_id", too_deep());
  auto broken = hub_id();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), StoreError::Kind::Json);
  EXPECT_EQ(stored_text("hub_id"), too_deep());
}

TEST_F(SettingsTest, HubIdentityMadeInsideATransactionGoesWithIt) {
  conn_.reset();
  std::string kept;
  {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    auto dropped = devices::hub_id(*tx);
    ASSERT_TRUE(dropped) << dropped.error().text();
  }
  {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    auto id = devices::hub_id(*tx);
    ASSERT_TRUE(id) << id.error().text();
    kept = *id;
    ASSERT_TRUE(tx->commit());
  }
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(devices::stored_hub_id(*conn).value(), kept);
}

// First calls racing on separate connections (two stores on one file, so eight of them)
// all answer the identity that ends up stored.
TEST_F(SettingsTest, ConcurrentFirstCallsAnswerOneIdentity) {
  conn_.reset();
  auto second = Store::open(dir_ / "kelpo.db");
  ASSERT_TRUE(second) << second.error().text();
  const Store* stores[] = {&store_->handle(), &*second};
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    write("DELETE FROM setting");
    // Connections of their own, each writing outside the stores' writers: the race is SQLite's.
    std::vector<std::unique_ptr<db::Connection>> conns;
    for (int t = 0; t < kThreads; ++t) {
      auto conn = stores[t % 2]->connect_apart();
      ASSERT_TRUE(conn) << conn.error().text();
      conns.push_back(std::move(*conn));
    }
    std::latch start(kThreads);
    std::vector<std::string> answers(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        auto id = devices::hub_id(*conns[t]);
        if (id) {
          answers[t] = *id;
        } else {
          ++failures;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    conns.clear();
    ASSERT_EQ(failures.load(), 0);
    const std::set<std::string> distinct(answers.begin(), answers.end());
    ASSERT_EQ(distinct.size(), 1u) << "round " << round;
    EXPECT_EQ(store_->query("SELECT value FROM setting WHERE key = 'hub_id'")
                  .fetch_scalar<std::string>()
                  .value(),
              "\"" + answers[0] + "\"");
  }
}

}  // namespace
}  // namespace kelpo::store
