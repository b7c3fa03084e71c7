#include "core/staff/permissions.hpp"

namespace kelpo::core {

const std::array<Permission, kPermissionCount> kAllPermissions = [] {
  std::array<Permission, kPermissionCount> all{};
  for (std::size_t i = 0; i < kPermissionCount; ++i) all[i] = static_cast<Permission>(i);
  return all;
}();

bool role_allows(Role role, Permission p) {
  using enum Permission;
  switch (role) {
    case Role::Owner:
      return true;
    case Role::Manager:
      return p != manage_settings;
    case Role::Cashier:
      return p == take_orders || p == take_payments || p == open_shift || p == view_own_sales;
    case Role::Waiter:
      return p == take_orders || p == view_own_sales;
    case Role::Kitchen:
      return p == use_kitchen;
    case Role::None:
      return false;
  }
  return false;
}

bool allows(const Grantee& who, Permission p) {
  if (who.screen_only && p != Permission::use_kitchen) return false;
  if (role_allows(who.role, p)) return true;
  // A work area lets cashiers and waiters use their area's station screen.
  return p == Permission::use_kitchen && who.has_work_area &&
         (who.role == Role::Cashier || who.role == Role::Waiter);
}

std::vector<Permission> permissions_of(const Grantee& who) {
  std::vector<Permission> held;
  for (Permission p : kAllPermissions) {
    if (allows(who, p)) held.push_back(p);
  }
  return held;
}

}  // namespace kelpo::core
