#include "store/devices/devices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "store/devices/device_changes.hpp"
#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using testing::MigratedStoreTest;

constexpr std::int64_t kT0 = 1'700'000'000'000;

class DevicesStoreTest : public MigratedStoreTest {
 protected:
  void SetUp() override {
    MigratedStoreTest::SetUp();
    exec(R"(
INSERT INTO device (id, name, kind, token_hash, last_seen_at, last_ip, created_at, updated_at)
VALUES ('d1', 'Caja 1', 'register', 'hash-1', NULL, NULL, 1, 1),
       ('d2', 'Pantalla', 'kds', 'hash-2', 5, '10.0.0.9', 2, 2);
INSERT INTO device (id, name, kind, token_hash, revoked_at, created_at, updated_at)
VALUES ('d3', 'Vieja', 'mobile', 'hash-3', 9, 3, 3);
)");
  }

  std::string sighting(std::string_view id) {
    auto conn = store_->acquire();
    auto row = conn->query("SELECT last_seen_at, last_ip FROM device WHERE id = ?", id)
                   .fetch_one([](const db::Row& r) -> db::Result<std::string> {
                     auto at = r.get<std::optional<std::int64_t>>("last_seen_at");
                     auto ip = r.get<std::optional<std::string>>("last_ip");
                     if (!at || !ip) return std::unexpected(db::Error::row_not_found());
                     return (*at ? std::to_string(**at) : "null") + " " + ip->value_or("null");
                   });
    return row ? *row : row.error().text();
  }

  void touch(std::string_view id, std::optional<std::string> address, std::int64_t now) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    auto done = devices::touch(*tx, id, address, now);
    ASSERT_TRUE(done) << done.error().text();
    auto committed = tx->commit();
    ASSERT_TRUE(committed) << committed.error().text();
  }

  // Whether the device as stored now is due a sighting (what authentication asks before it
  // takes the writer).
  bool due(std::string_view id, const std::optional<std::string>& address, std::int64_t now) {
    auto conn = store_->acquire();
    EXPECT_TRUE(conn);
    if (!conn) return false;
    auto device = devices::get(*conn, id);
    EXPECT_TRUE(device && *device);
    return device && *device && devices::sighting_due(**device, address, now);
  }
};

TEST_F(DevicesStoreTest, ByTokenHashFindsOnlyLiveDevices) {
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  auto found = devices::by_token_hash(*conn, "hash-2");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "d2");
  EXPECT_EQ((*found)->kind, core::DeviceKind::Kds);
  EXPECT_EQ((*found)->last_ip, "10.0.0.9");
  for (const char* hash : {"hash-3", "nothing", ""}) {
    auto none = devices::by_token_hash(*conn, hash);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << hash;
  }
}

TEST_F(DevicesStoreTest, TouchWritesAtMostOncePerMinuteFromOneAddress) {
  EXPECT_TRUE(due("d1", "10.0.0.5", kT0));  // never seen
  touch("d1", "10.0.0.5", kT0);
  EXPECT_EQ(sighting("d1"), std::to_string(kT0) + " 10.0.0.5");
  EXPECT_FALSE(due("d1", "10.0.0.5", kT0 + 10'000));
  touch("d1", "10.0.0.5", kT0 + 10'000);  // same address, 10 s later: unchanged
  EXPECT_EQ(sighting("d1"), std::to_string(kT0) + " 10.0.0.5");
  EXPECT_TRUE(due("d1", "10.0.0.6", kT0 + 20'000));
  touch("d1", "10.0.0.6", kT0 + 20'000);  // another address: both at once
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 20'000) + " 10.0.0.6");
  EXPECT_FALSE(due("d1", "10.0.0.6", kT0 + 80'000));  // exactly a minute: not yet
  EXPECT_TRUE(due("d1", "10.0.0.6", kT0 + 81'000));
  touch("d1", "10.0.0.6", kT0 + 81'000);  // 61 s later
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 81'000) + " 10.0.0.6");
  // No address keeps the stored one, but counts as different, so it writes the time.
  EXPECT_TRUE(due("d1", std::nullopt, kT0 + 82'000));
  touch("d1", std::nullopt, kT0 + 82'000);
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 82'000) + " 10.0.0.6");
}

// Device changes on a floor with two live tables and an archived one.
class DeviceChangesTest : public DevicesStoreTest {
 protected:
  void SetUp() override {
    DevicesStoreTest::SetUp();
    exec(R"(
INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at)
VALUES ('s1', 'Ana', 'x', 'manager', 1, 1);
INSERT INTO area (id, name) VALUES ('a1', 'Sala');
INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'a1', 'Mesa 1', 1),
       ('t2', 'a1', 'Mesa 2', 2);
INSERT INTO dining_table (id, area_id, name, archived_at) VALUES ('t9', 'a1', 'Vieja', 5);
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, table_id)
VALUES ('tab', 'Tableta', 'table', 'hash-tab', 4, 4, 't1');
)");
  }

  template <class F>
  auto in_tx(F&& f) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx) << tx.error().text();
    auto result = f(*tx);
    EXPECT_TRUE(tx->commit());
    return result;
  }

  // "type payload" of each event, oldest first, and "action details staff" of each audit row.
  std::vector<std::string> events() {
    return lines("SELECT type || ' ' || entity_id || ' ' || payload FROM event ORDER BY seq");
  }
  std::vector<std::string> audits() {
    return lines(
        "SELECT action || ' ' || entity_id || ' ' || details || ' ' || COALESCE(staff_id, '-')"
        " FROM audit_log ORDER BY created_at, rowid");
  }
  std::vector<std::string> lines(std::string_view sql) {
    auto conn = store_->acquire();
    auto rows =
        conn->query(sql).fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
  std::string field(std::string_view id, std::string_view column) {
    auto conn = store_->acquire();
    auto v = conn->query("SELECT COALESCE(CAST(" + std::string(column) +
                             " AS TEXT), 'null') FROM device WHERE id = ?",
                         id)
                 .fetch_scalar<std::string>();
    return v ? *v : v.error().text();
  }
};

TEST_F(DeviceChangesTest, ReadsSkipRevokedDevicesAndListNewestFirst) {
  auto conn = store_->acquire();
  auto all = devices::list(*conn);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& d : *all) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tab", "d2", "d1"}));
  auto tab = devices::get(*conn, "tab");
  ASSERT_TRUE(tab && *tab);
  EXPECT_EQ(core::json::write(**tab),
            R"({"id":"tab","name":"Tableta","kind":"table","pairedByName":null,"lastSeenAt":null,)"
            R"("lastIp":null,"online":false,"createdAt":4,"tableId":"t1","tableName":"Mesa 1",)"
            R"("orderMode":"confirm"})");
  auto gone = devices::get(*conn, "d3");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST_F(DeviceChangesTest, StoredTextsTheHubDoesNotKnowReadAsNoKindAndConfirm) {
  // The table's checks refuse such rows; an older or damaged file may still hold them.
  exec(R"(
PRAGMA ignore_check_constraints = ON;
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, order_mode)
VALUES ('odd', 'Rara', 'toaster', 'hash-odd', 9, 9, 'later');
PRAGMA ignore_check_constraints = OFF;
)");
  auto conn = store_->acquire();
  auto odd = devices::get(*conn, "odd");
  ASSERT_TRUE(odd && *odd);
  EXPECT_EQ((*odd)->kind, core::DeviceKind::None);
  EXPECT_EQ((*odd)->order_mode, core::OrderMode::Confirm);
}

TEST_F(DeviceChangesTest, PairingInsertsALiveDeviceSeenFromWhereItPaired) {
  auto device = in_tx([](db::WriteTransaction& tx) {
    return devices::insert(tx,
                           {.name = "Caja 2",
                            .kind = core::DeviceKind::Register,
                            .token_hash = "hash-new",
                            .paired_by = "s1",
                            .address = "10.0.0.7"},
                           kT0);
  });
  ASSERT_TRUE(device) << device.error().text();
  EXPECT_EQ(device->paired_by_name, "Ana");
  EXPECT_EQ(device->last_seen_at, kT0);
  EXPECT_EQ(device->last_ip, "10.0.0.7");
  EXPECT_EQ(device->order_mode, core::OrderMode::Confirm);
  auto conn = store_->acquire();
  auto by_token = devices::by_token_hash(*conn, "hash-new");
  ASSERT_TRUE(by_token && *by_token);
  EXPECT_EQ((*by_token)->id, device->id);
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  // The payload is the record in its value form: members in name order, online false.
  EXPECT_EQ(logged[0], "device.paired " + device->id + R"( {"createdAt":)" + std::to_string(kT0) +
                           R"(,"id":")" + device->id +
                           R"(","kind":"register","lastIp":"10.0.0.7","lastSeenAt":)" +
                           std::to_string(kT0) +
                           R"(,"name":"Caja 2","online":false,"orderMode":"confirm",)"
                           R"("pairedByName":"Ana","tableId":null,"tableName":null})");
  EXPECT_TRUE(audits().empty());
}

TEST_F(DeviceChangesTest, RevokingTwiceWritesOnceAndTheTokenStopsWorking) {
  EXPECT_EQ(in_tx([&](db::WriteTransaction& tx) { return devices::revoke(tx, "d1", "s1", kT0); }),
            true);
  EXPECT_EQ(in_tx([&](db::WriteTransaction& tx) { return devices::revoke(tx, "d1", "s1", kT0); }),
            false);
  EXPECT_EQ(in_tx([&](db::WriteTransaction& tx) { return devices::revoke(tx, "nope", "s1", kT0); }),
            false);
  EXPECT_EQ(events(), (std::vector<std::string>{R"(device.revoked d1 {"id":"d1"})"}));
  // The name stays readable in the audit log once the device has left the listings.
  EXPECT_EQ(audits(), (std::vector<std::string>{R"(device.revoked d1 {"name":"Caja 1"} s1)"}));
  EXPECT_EQ(field("d1", "revoked_at"), std::to_string(kT0));
  auto conn = store_->acquire();
  auto by_token = devices::by_token_hash(*conn, "hash-1");
  ASSERT_TRUE(by_token);
  EXPECT_FALSE(*by_token);
}

TEST_F(DeviceChangesTest, TheTableIdOfAChangeHasThreeStates) {
  using Change = devices::DeviceChange;
  struct Case {
    const char* what;
    Change change;
    const char* table_after;
    std::vector<std::string> audit;
    std::size_t events;
  };
  const Case cases[] = {
      {"absent leaves the table", Change{}, "t1", {}, 0},
      {"null unbinds",
       Change{.table_id = std::optional<std::string>()},
       "null",
       {R"(device.table_changed tab {"tableId":null} s1)"},
       1},
      {"a text binds",
       Change{.table_id = std::optional<std::string>("t2")},
       "t2",
       {R"(device.table_changed tab {"tableId":"t2"} s1)"},
       1},
      {"the same table again still counts",
       Change{.table_id = std::optional<std::string>("t1")},
       "t1",
       {R"(device.table_changed tab {"tableId":"t1"} s1)"},
       1},
  };
  for (const auto& c : cases) {
    exec(
        "DELETE FROM event; DELETE FROM audit_log; UPDATE device SET table_id = 't1' WHERE id = "
        "'tab';");
    auto changed = in_tx(
        [&](db::WriteTransaction& tx) { return devices::change(tx, "tab", c.change, "s1", kT0); });
    ASSERT_TRUE(changed) << c.what;
    EXPECT_EQ(field("tab", "table_id"), c.table_after) << c.what;
    EXPECT_EQ(audits(), c.audit) << c.what;
    EXPECT_EQ(events().size(), c.events) << c.what;
  }
}

TEST_F(DeviceChangesTest, ChangesRefusedByKindTableOrDeviceWriteNothing) {
  using Change = devices::DeviceChange;
  using Kind = devices::DeviceError::Kind;
  struct Case {
    const char* device;
    Change change;
    Kind refusal;
  };
  const Case cases[] = {
      {"d1", Change{.table_id = std::optional<std::string>()}, Kind::table_for_other_kind},
      {"d2", Change{.table_id = std::optional<std::string>("t1")}, Kind::table_for_other_kind},
      {"d1",
       Change{.table_id = std::optional<std::string>(), .order_mode = core::OrderMode::Kitchen},
       Kind::table_for_other_kind},
      {"d1", Change{.order_mode = core::OrderMode::Kitchen}, Kind::order_mode_for_other_kind},
      {"tab", Change{.table_id = std::optional<std::string>("t9")}, Kind::unknown_table},
      {"tab", Change{.table_id = std::optional<std::string>("zz")}, Kind::unknown_table},
      {"d3", Change{.name = "Nueva"}, Kind::not_found},
      {"zz", Change{}, Kind::not_found},
  };
  for (const auto& c : cases) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    auto refused = devices::change(*tx, c.device, c.change, "s1", kT0);
    ASSERT_FALSE(refused) << c.device;
    EXPECT_EQ(refused.error().kind(), c.refusal) << c.device;
  }
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(field("tab", "table_id"), "t1");
}

TEST_F(DeviceChangesTest, OneChangeOfAllThreeAppendsTableModeNameInThatOrder) {
  auto device = in_tx([&](db::WriteTransaction& tx) {
    return devices::change(tx, "tab",
                           {.name = "Terraza",
                            .table_id = std::optional<std::string>("t2"),
                            .order_mode = core::OrderMode::Kitchen},
                           "s1", kT0);
  });
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "Terraza");
  EXPECT_EQ(device->table_name, "Mesa 2");
  EXPECT_EQ(device->order_mode, core::OrderMode::Kitchen);
  const auto logged = events();
  ASSERT_EQ(logged.size(), 3u);
  // The first payload shows the new table with the old mode and name.
  EXPECT_NE(logged[0].find(R"("name":"Tableta","online":false,"orderMode":"confirm")"),
            std::string::npos);
  EXPECT_NE(logged[0].find(R"("tableId":"t2")"), std::string::npos);
  EXPECT_NE(logged[1].find(R"("name":"Tableta","online":false,"orderMode":"kitchen")"),
            std::string::npos);
  EXPECT_NE(logged[2].find(R"("name":"Terraza","online":false,"orderMode":"kitchen")"),
            std::string::npos);
  EXPECT_EQ(audits().size(), 1u);
}

TEST_F(DeviceChangesTest, ARevokedTabletIsNeitherBoundNorRenamed) {
  exec("UPDATE device SET revoked_at = 7 WHERE id = 'tab';");
  EXPECT_EQ(in_tx([&](db::WriteTransaction& tx) {
              return devices::set_table(tx, "tab", std::nullopt, "s1", kT0);
            }).value(),
            std::nullopt);
  EXPECT_EQ(in_tx([&](db::WriteTransaction& tx) {
              return devices::update(tx, "tab", "Otra", std::nullopt, "s1", kT0);
            }).value(),
            std::nullopt);
  EXPECT_EQ(field("tab", "table_id"), "t1");
  EXPECT_EQ(field("tab", "name"), "Tableta");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(audits().empty());
}

TEST_F(DeviceChangesTest, TableChoicesListLiveTablesInFloorOrderWithLiveAreaNames) {
  exec(R"(
INSERT INTO area (id, name, archived_at) VALUES ('a2', 'Patio', 3);
INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t3', 'a2', 'Banco', 1);
)");
  auto conn = store_->acquire();
  auto choices = devices::table_choices(*conn);
  ASSERT_TRUE(choices);
  EXPECT_EQ(core::json::write(*choices), R"([{"id":"t3","name":"Banco","areaName":""},)"
                                         R"({"id":"t1","name":"Mesa 1","areaName":"Sala"},)"
                                         R"({"id":"t2","name":"Mesa 2","areaName":"Sala"}])");
}

}  // namespace
}  // namespace kelpo::store
