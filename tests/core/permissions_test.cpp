#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/permissions.hpp"

namespace kelpo::core {
namespace {

// One row per permission, one column per role (owner, manager, cashier, waiter, kitchen):
// Y holds it, N does not, A holds it only with a work area.
struct MatrixRow {
  std::string_view text;
  std::string_view columns;
};

constexpr MatrixRow kMatrix[] = {
    {"take_orders", "YYYYN"},     {"take_payments", "YYYNN"},
    {"void_items", "YYNNN"},      {"refund", "YYNNN"},
    {"apply_discounts", "YYNNN"}, {"open_drawer", "YYNNN"},
    {"open_shift", "YYYNN"},      {"close_shift", "YYNNN"},
    {"view_own_sales", "YYYYN"},  {"view_reports", "YYNNN"},
    {"manage_menu", "YYNNN"},     {"manage_inventory", "YYNNN"},
    {"manage_staff", "YYNNN"},    {"manage_settings", "YNNNN"},
    {"use_kitchen", "YYAAY"},     {"sell_out_of_stock", "YYNNN"},
};

TEST(Permissions, MatrixTableInPermissionOrder) {
  ASSERT_EQ(std::size(kMatrix), kPermissionCount);
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    const Permission p = kAllPermissions[i];
    ASSERT_EQ(to_string(p), kMatrix[i].text) << "permission order at " << i;
    for (std::size_t r = 0; r < kAllRoles.size(); ++r) {
      const char cell = kMatrix[i].columns[r];
      const Role role = kAllRoles[r];
      SCOPED_TRACE(std::string(to_string(role)) + " / " + std::string(to_string(p)));
      EXPECT_EQ(allows({role, false}, p), cell == 'Y');
      EXPECT_EQ(allows({role, true}, p), cell != 'N');
      // The approver test ignores the work area.
      EXPECT_EQ(role_allows(role, p), cell == 'Y');
    }
  }
}

TEST(Permissions, ScreenSessionHoldsOnlyUseKitchen) {
  for (Role role : kAllRoles) {
    const Grantee screen{role, true, true};
    for (Permission p : kAllPermissions) {
      EXPECT_EQ(allows(screen, p), p == Permission::use_kitchen && allows({role, true}, p))
          << to_string(role) << " / " << to_string(p);
    }
  }
  EXPECT_TRUE(permissions_of({Role::cashier, false, true}).empty());
  EXPECT_EQ(permissions_of({Role::owner, false, true}),
            std::vector<Permission>{Permission::use_kitchen});
}

TEST(Permissions, UnknownRoleHoldsNothing) {
  for (Permission p : kAllPermissions) {
    EXPECT_FALSE(allows({std::nullopt, true}, p)) << to_string(p);
    EXPECT_FALSE(role_allows(std::nullopt, p)) << to_string(p);
  }
  EXPECT_TRUE(permissions_of({std::nullopt, true}).empty());
}

std::vector<std::string> texts(const std::vector<Permission>& ps) {
  std::vector<std::string> out;
  for (Permission p : ps) out.emplace_back(to_string(p));
  return out;
}

TEST(Permissions, ListsFollowPermissionOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(permissions_of({Role::owner, false}).size(), 16u);
  const V manager = texts(permissions_of({Role::manager, false}));
  EXPECT_EQ(manager.size(), 15u);
  EXPECT_EQ(std::find(manager.begin(), manager.end(), "manage_settings"), manager.end());
  EXPECT_EQ(texts(permissions_of({Role::cashier, false})),
            (V{"take_orders", "take_payments", "open_shift", "view_own_sales"}));
  EXPECT_EQ(texts(permissions_of({Role::cashier, true})),
            (V{"take_orders", "take_payments", "open_shift", "view_own_sales", "use_kitchen"}));
  EXPECT_EQ(texts(permissions_of({Role::waiter, true})),
            (V{"take_orders", "view_own_sales", "use_kitchen"}));
  EXPECT_EQ(texts(permissions_of({Role::kitchen, true})), (V{"use_kitchen"}));
}

TEST(Permissions, TextsParseExactlyAndRoundTrip) {
  for (Permission p : kAllPermissions) EXPECT_EQ(parse_permission(to_string(p)), p);
  for (Role r : kAllRoles) EXPECT_EQ(parse_role(to_string(r)), r);
  for (std::string_view bad : {"Take_orders", "take orders", "take_orders ", "", "admin"}) {
    EXPECT_FALSE(parse_permission(bad).has_value()) << bad;
  }
  for (std::string_view bad : {"Owner", "owner ", "", "admin"}) {
    EXPECT_FALSE(parse_role(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelpo::core
