#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelpo::core {

// The five staff roles, in their fixed order. The text form is what the `staff.role` column
// and the API carry.
enum class Role : std::uint8_t { owner, manager, cashier, waiter, kitchen };

inline constexpr std::array<Role, 5> kAllRoles = {Role::owner, Role::manager, Role::cashier,
                                                  Role::waiter, Role::kitchen};

std::string_view to_string(Role role);
// Exact, case-sensitive match of one of the five texts; anything else is none.
std::optional<Role> parse_role(std::string_view text);

// The sixteen permissions, in the order every permission list of the API uses.
enum class Permission : std::uint8_t {
  take_orders,
  take_payments,
  void_items,
  refund,
  apply_discounts,
  open_drawer,
  open_shift,
  close_shift,
  view_own_sales,
  view_reports,
  manage_menu,
  manage_inventory,
  manage_staff,
  manage_settings,
  use_kitchen,
  sell_out_of_stock,
};

inline constexpr std::size_t kPermissionCount = 16;
extern const std::array<Permission, kPermissionCount> kAllPermissions;

std::string_view to_string(Permission permission);
// Exact, case-sensitive match of one of the sixteen texts; anything else is none.
std::optional<Permission> parse_permission(std::string_view text);

// What the matrix looks at of a person: the role and whether a work area is set on the record.
// A role text the program does not know (a damaged row) carries no role and holds nothing.
// A session opened for a work-area window holds only what a station screen needs.
struct Grantee {
  std::optional<Role> role;
  bool has_work_area = false;
  bool screen_only = false;
};

// The fixed role matrix plus the work-area rule: a cashier or waiter with a work area also
// holds `use_kitchen`.
bool allows(const Grantee& who, Permission permission);

// The role alone, without the work-area rule: what an approving manager must hold to grant a
// one-time override.
bool role_allows(std::optional<Role> role, Permission permission);

// Every permission `allows` grants, in permission order, each once.
std::vector<Permission> permissions_of(const Grantee& who);

}  // namespace kelpo::core
