#include "store/staff/staff_sessions.hpp"

#include <gtest/gtest.h>

#include "store/staff_fixture.hpp"

namespace kelpo::store::staff {
namespace {

class Sessions : public testing::StaffStoreTest {
 protected:
  static constexpr std::int64_t kTwelveHoursMs = 12 * 60 * 60 * 1000;

  // Opens a session in its own committed transaction, expiring 12 hours after kT0.
  void open(const std::string& hash, const std::string& staff_id, SessionOrigin origin = {}) {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_session(*tx, hash, staff_id, kT0 + kTwelveHoursMs, origin, kT0));
    ASSERT_TRUE(tx->commit());
  }

  std::optional<SessionStaff> lookup(const std::string& hash, std::int64_t now,
                                     std::optional<std::string_view> device = std::nullopt) {
    auto found = by_session_token(*store().acquire(), hash, device, now);
    EXPECT_TRUE(found) << found.error().text();
    return found ? *found : std::nullopt;
  }
};

TEST_F(Sessions, LiveUntilTheMillisecondBeforeExpiry) {
  const std::string ana = add_staff("Ana");
  open("h1", ana);
  const std::int64_t expiry = kT0 + kTwelveHoursMs;
  auto found = lookup("h1", expiry - 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->staff.id, ana);
  EXPECT_FALSE(found->screen_only);
  EXPECT_FALSE(lookup("h1", expiry));
  EXPECT_FALSE(lookup("H1", kT0));  // hashes compare exactly
}

TEST_F(Sessions, HonouredOnlyWhereTheyWereOpened) {
  const std::string ana = add_staff("Ana");
  open("on-hub", ana);
  open("on-tab", ana, {.device_id = "dev-1"});
  EXPECT_TRUE(lookup("on-hub", kT0, std::nullopt));
  EXPECT_FALSE(lookup("on-hub", kT0, "dev-1"));
  EXPECT_TRUE(lookup("on-tab", kT0, "dev-1"));
  EXPECT_FALSE(lookup("on-tab", kT0, "dev-2"));
  EXPECT_FALSE(lookup("on-tab", kT0, std::nullopt));
}

TEST_F(Sessions, ScreenSessionsAreMarked) {
  const std::string ana = add_staff("Ana");
  open("screen", ana, {.screen_only = true});
  auto found = lookup("screen", kT0);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->screen_only);
}

TEST_F(Sessions, EndWithTheMemberOrTheirRevocation) {
  const std::string inactive = add_staff("Ina");
  const std::string archived = add_staff("Arc");
  const std::string ana = add_staff("Ana");
  open("i", inactive);
  open("a", archived);
  open("x", ana);
  open("y", ana);
  exec("UPDATE staff SET active = 0 WHERE id = ?", inactive);
  exec("UPDATE staff SET archived_at = ? WHERE id = ?", kT0, archived);
  EXPECT_FALSE(lookup("i", kT0));
  EXPECT_FALSE(lookup("a", kT0));

  // Signing out ends only the presented session, and a second sign-out keeps the first time.
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(revoke_session(*tx, "x", kT0 + 5));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(revoke_session(*tx, "x", kT0 + 9));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_FALSE(lookup("x", kT0 + 10));
  EXPECT_TRUE(lookup("y", kT0 + 10));
  EXPECT_EQ(scalar<std::int64_t>("SELECT revoked_at FROM staff_session WHERE token_hash = 'x'"),
            kT0 + 5);
}

TEST_F(Sessions, InsertRollsBackWithItsTransaction) {
  const std::string ana = add_staff("Ana");
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_session(*tx, "h", ana, kT0 + 10, {}, kT0));
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM staff_session"), 0);
}

}  // namespace
}  // namespace kelpo::store::staff
