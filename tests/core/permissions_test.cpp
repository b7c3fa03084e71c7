#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/staff/permissions.hpp"

namespace kelpo::core {
namespace {

constexpr std::array<Role, 5> kRoles = {Role::Owner, Role::Manager, Role::Cashier, Role::Waiter,
                                        Role::Kitchen};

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

std::string label(Role role, Permission p) {
  return std::string(to_text(role)) + " / " + std::string(to_text(p));
}

TEST(Permissions, MatrixTableInPermissionOrder) {
  ASSERT_EQ(std::size(kMatrix), kPermissionCount);
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    const Permission p = kAllPermissions[i];
    ASSERT_EQ(to_text(p), kMatrix[i].text) << "permission order at " << i;
    for (std::size_t r = 0; r < kRoles.size(); ++r) {
      const char cell = kMatrix[i].columns[r];
      SCOPED_TRACE(label(kRoles[r], p));
      EXPECT_EQ(allows({kRoles[r], false}, p), cell == 'Y');
      EXPECT_EQ(allows({kRoles[r], true}, p), cell != 'N');
      // The approver test ignores the work area.
      EXPECT_EQ(role_allows(kRoles[r], p), cell == 'Y');
    }
  }
}

TEST(Permissions, ScreenSessionHoldsOnlyUseKitchen) {
  for (Role role : kRoles) {
    for (Permission p : kAllPermissions) {
      EXPECT_EQ(allows({role, true, true}, p),
                p == Permission::use_kitchen && allows({role, true}, p))
          << label(role, p);
    }
  }
  EXPECT_TRUE(permissions_of({Role::Cashier, false, true}).empty());
  EXPECT_EQ(permissions_of({Role::Owner, false, true}),
            std::vector<Permission>{Permission::use_kitchen});
}

TEST(Permissions, UnknownRoleHoldsNothing) {
  for (Permission p : kAllPermissions) {
    EXPECT_FALSE(allows({Role::None, true}, p)) << to_text(p);
    EXPECT_FALSE(role_allows(Role::None, p)) << to_text(p);
  }
  EXPECT_TRUE(permissions_of({Role::None, true}).empty());
}

std::vector<std::string> texts(const std::vector<Permission>& ps) {
  std::vector<std::string> out;
  for (Permission p : ps) out.emplace_back(to_text(p));
  return out;
}

TEST(Permissions, ListsFollowPermissionOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(permissions_of({Role::Owner, false}).size(), 16u);
  const V manager = texts(permissions_of({Role::Manager, false}));
  EXPECT_EQ(manager.size(), 15u);
  EXPECT_EQ(std::find(manager.begin(), manager.end(), "manage_settings"), manager.end());
  EXPECT_EQ(texts(permissions_of({Role::Cashier, false})),
            (V{"take_orders", "take_payments", "open_shift", "view_own_sales"}));
  EXPECT_EQ(texts(permissions_of({Role::Cashier, true})),
            (V{"take_orders", "take_payments", "open_shift", "view_own_sales", "use_kitchen"}));
  EXPECT_EQ(texts(permissions_of({Role::Waiter, true})),
            (V{"take_orders", "view_own_sales", "use_kitchen"}));
  EXPECT_EQ(texts(permissions_of({Role::Kitchen, true})), (V{"use_kitchen"}));
}

TEST(Permissions, TextsParseExactly) {
  for (Permission p : kAllPermissions) EXPECT_EQ(json::from_text<Permission>(to_text(p)), p);
  for (std::string_view bad : {"Take_orders", "take orders", "take_orders ", "", "admin"}) {
    EXPECT_FALSE(json::from_text<Permission>(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelpo::core
