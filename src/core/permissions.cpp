#include "core/permissions.hpp"

namespace kelpo::core {
namespace {

constexpr std::array<std::string_view, 5> kRoleTexts = {"owner", "manager", "cashier", "waiter",
                                                        "kitchen"};

constexpr std::array<std::string_view, kPermissionCount> kPermissionTexts = {
    "take_orders",     "take_payments",   "void_items",  "refund",
    "apply_discounts", "open_drawer",     "open_shift",  "close_shift",
    "view_own_sales",  "view_reports",    "manage_menu", "manage_inventory",
    "manage_staff",    "manage_settings", "use_kitchen", "sell_out_of_stock",
};

}  // namespace

const std::array<Permission, kPermissionCount> kAllPermissions = [] {
  std::array<Permission, kPermissionCount> all{};
  for (std::size_t i = 0; i < kPermissionCount; ++i) all[i] = static_cast<Permission>(i);
  return all;
}();

std::string_view to_string(Role role) { return kRoleTexts[static_cast<std::size_t>(role)]; }

std::optional<Role> parse_role(std::string_view text) {
  for (std::size_t i = 0; i < kRoleTexts.size(); ++i) {
    if (kRoleTexts[i] == text) return static_cast<Role>(i);
  }
  return std::nullopt;
}

std::string_view to_string(Permission permission) {
  return kPermissionTexts[static_cast<std::size_t>(permission)];
}

std::optional<Permission> parse_permission(std::string_view text) {
  for (std::size_t i = 0; i < kPermissionTexts.size(); ++i) {
    if (kPermissionTexts[i] == text) return static_cast<Permission>(i);
  }
  return std::nullopt;
}

bool role_allows(std::optional<Role> role, Permission p) {
  using enum Permission;
  if (!role) return false;
  switch (*role) {
    case Role::owner:
      return true;
    case Role::manager:
      return p != manage_settings;
    case Role::cashier:
      return p == take_orders || p == take_payments || p == open_shift || p == view_own_sales;
    case Role::waiter:
      return p == take_orders || p == view_own_sales;
    case Role::kitchen:
      return p == use_kitchen;
  }
  return false;
}

bool allows(const Grantee& who, Permission p) {
  if (who.screen_only && p != Permission::use_kitchen) return false;
  if (role_allows(who.role, p)) return true;
  // A work area lets cashiers and waiters use their area's station screen.
  return p == Permission::use_kitchen && who.has_work_area &&
         (who.role == Role::cashier || who.role == Role::waiter);
}

std::vector<Permission> permissions_of(const Grantee& who) {
  std::vector<Permission> held;
  for (Permission p : kAllPermissions) {
    if (allows(who, p)) held.push_back(p);
  }
  return held;
}

}  // namespace kelpo::core
