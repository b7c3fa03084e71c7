#include "hub/store_seams.hpp"
#include "hub/health_facts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "hub/api/current_device.hpp"
#include "store/db/query.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;

class StoreSeamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    state.store.emplace(std::move(*opened));
    state.clock = &clock;
    connect_store_seams(state);
    exec(R"(
INSERT INTO device (id, name, kind, token_hash, last_seen_at, last_ip, created_at, updated_at)
VALUES ('d1', 'Mesa 4', 'table', 'hash-1', 7, '10.0.0.2', 3, 3);
INSERT INTO device (id, name, kind, token_hash, revoked_at, created_at, updated_at)
VALUES ('d2', 'Vieja', 'mobile', 'hash-2', 9, 3, 3);
)");
  }

  void exec(std::string_view sql) {
    auto tx = state.store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->connection().execute_batch(sql));
    ASSERT_TRUE(tx->commit());
  }
  // A write that appends to the event log, as every change of the hub does.
  void commit_event() {
    auto tx = state.store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(store::events::append(*tx, {.type = store::EventType::StaffUpdated,
                                            .entity_id = "s1",
                                            .payload = core::json::Json::object()}));
    ASSERT_TRUE(tx->commit());
  }
  std::string sighting() {
    return state.store->query("SELECT last_seen_at || ' ' || last_ip FROM device WHERE id = 'd1'")
        .fetch_scalar<std::string>()
        .value_or("?");
  }

  store::testing::TempDir dir;
  core::ManualClock clock{kT0};
  ServerState state;
};

TEST_F(StoreSeamsTest, FindDeviceAnswersTheRecordBeforeItsSighting) {
  const auto device = state.find_device("hash-1", std::string("10.0.0.5"));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->id, "d1");
  EXPECT_EQ(device->kind, "table");
  EXPECT_EQ(device->name, "Mesa 4");
  EXPECT_EQ(device->last_seen_at, 7);  // the value before this request
  EXPECT_EQ(device->last_ip, "10.0.0.2");
  EXPECT_EQ(device->order_mode, "confirm");
  EXPECT_EQ(sighting(), std::to_string(kT0) + " 10.0.0.5");

  EXPECT_EQ(state.find_device("hash-2", std::nullopt), nullptr);  // revoked
  EXPECT_EQ(state.find_device("nothing", std::nullopt), nullptr);
  exec("DROP TABLE device");
  EXPECT_EQ(state.find_device("hash-1", std::nullopt), nullptr);  // a failure is no device
}

// The health facts only read: before the hub has stored its identity they carry an empty id
// (and are not kept, so the identity shows as soon as it is stored), a stored value that is no
// string reads as none and is left alone, and commits that append an event are seen at once.
TEST_F(StoreSeamsTest, HealthFactsOnlyReadTheHubIdFollowCommitsAndFailOnStoreErrors) {
  const auto first = state.health_facts();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->seq, 0);
  EXPECT_EQ(first->hub_id, "");
  EXPECT_FALSE(first->name);
  const auto rows = [&] {
    return state.store->query("SELECT COUNT(*) FROM setting WHERE key = 'hub_id'")
        .fetch_scalar<std::int64_t>()
        .value();
  };
  EXPECT_EQ(rows(), 0);

  exec(R"(INSERT INTO setting (key, value) VALUES ('hub_id', '"hub-7"'))");
  EXPECT_EQ(state.health_facts()->hub_id, "hub-7");
  // Between commits the facts come from memory; a commit that appends an event is seen at once.
  exec("UPDATE setting SET value = '42' WHERE key = 'hub_id'");
  EXPECT_EQ(state.health_facts()->hub_id, "hub-7");
  commit_event();
  const auto replaced = state.health_facts();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->seq, 1);
  EXPECT_EQ(replaced->hub_id, "");
  EXPECT_EQ(state.store->query("SELECT value FROM setting WHERE key = 'hub_id'")
                .fetch_scalar<std::string>()
                .value(),
            "42");
  commit_event();
  EXPECT_EQ(state.health_facts()->seq, 2);

  // A failed read is not remembered: every read after it tries the store again.
  exec("DROP TABLE location");
  commit_event();
  EXPECT_FALSE(state.health_facts());
  EXPECT_FALSE(state.health_facts());
}

}  // namespace
}  // namespace kelpo::hub
