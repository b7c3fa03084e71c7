#include "store/devices.hpp"

#include <gtest/gtest.h>

#include <string>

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
    auto conn = store_->acquire();
    ASSERT_TRUE(conn);
    auto done = devices::touch(*conn, id, address, now);
    ASSERT_TRUE(done) << done.error().text();
  }
};

TEST_F(DevicesStoreTest, ByTokenHashFindsOnlyLiveDevices) {
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  auto found = devices::by_token_hash(*conn, "hash-2");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "d2");
  EXPECT_EQ((*found)->kind, "kds");
  EXPECT_EQ((*found)->last_ip, "10.0.0.9");
  for (const char* hash : {"hash-3", "nothing", ""}) {
    auto none = devices::by_token_hash(*conn, hash);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << hash;
  }
}

TEST_F(DevicesStoreTest, TouchWritesAtMostOncePerMinuteFromOneAddress) {
  touch("d1", "10.0.0.5", kT0);
  EXPECT_EQ(sighting("d1"), std::to_string(kT0) + " 10.0.0.5");
  touch("d1", "10.0.0.5", kT0 + 10'000);  // same address, 10 s later: unchanged
  EXPECT_EQ(sighting("d1"), std::to_string(kT0) + " 10.0.0.5");
  touch("d1", "10.0.0.6", kT0 + 20'000);  // another address: both at once
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 20'000) + " 10.0.0.6");
  touch("d1", "10.0.0.6", kT0 + 81'000);  // 61 s later
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 81'000) + " 10.0.0.6");
  // No address keeps the stored one, but counts as different, so it writes the time.
  touch("d1", std::nullopt, kT0 + 82'000);
  EXPECT_EQ(sighting("d1"), std::to_string(kT0 + 82'000) + " 10.0.0.6");
}

}  // namespace
}  // namespace kelpo::store
