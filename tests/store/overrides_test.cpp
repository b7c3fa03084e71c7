#include "store/staff/overrides.hpp"

#include <gtest/gtest.h>

#include "store/staff_fixture.hpp"

namespace kelpo::store::audit {
namespace {

using core::Permission;

class Overrides : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    manager_ = add_staff("Mia", {.role = "manager"});
    cashier_ = add_staff("Cal");
    waiter_ = add_staff("Wes", {.role = "waiter"});
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(create_override(*tx, "tok", Permission::refund, manager_, cashier_, std::nullopt,
                                kT0 + kOverrideLifetimeMs, kT0));
    ASSERT_TRUE(tx->commit());
  }

  // Tries to consume in a transaction that commits or rolls back.
  std::optional<std::string> use(Permission p, const std::string& requester, std::int64_t now,
                                 bool commit = true) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto approver = use_override(*tx, "tok", p, requester, now);
    EXPECT_TRUE(approver) << approver.error().text();
    if (commit) {
      EXPECT_TRUE(tx->commit());
    }
    return approver ? *approver : std::nullopt;
  }

  std::string manager_, cashier_, waiter_;
};

TEST_F(Overrides, UsedOnceThenGone) {
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + 10), manager_);
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + 11), std::nullopt);
  EXPECT_EQ(scalar<std::int64_t>("SELECT used_at FROM override_token"), kT0 + 10);
}

TEST_F(Overrides, RolledBackActionLeavesItUsable) {
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + 10, /*commit=*/false), manager_);
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + 20), manager_);
}

TEST_F(Overrides, OtherPermissionOrPersonLeavesItLive) {
  EXPECT_EQ(use(Permission::void_items, cashier_, kT0 + 1), std::nullopt);
  EXPECT_EQ(use(Permission::refund, waiter_, kT0 + 1), std::nullopt);
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + 2), manager_);
}

TEST_F(Overrides, ExpiresAtTwoMinutes) {
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + kOverrideLifetimeMs), std::nullopt);
  EXPECT_EQ(scalar<std::int64_t>("SELECT used_at IS NULL FROM override_token"), 1);
  EXPECT_EQ(use(Permission::refund, cashier_, kT0 + kOverrideLifetimeMs - 1), manager_);
}

}  // namespace
}  // namespace kelpo::store::audit
