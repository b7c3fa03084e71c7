#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/json/record.hpp"
#include "core/staff/role.hpp"

namespace kelpo::core {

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

// The texts, in permission order; JSON reading, writing and the API schema come from here.
constexpr auto describe(json::For<Permission>) {
  return json::enumeration<Permission>(
             "Permission", {"take_orders", "take_payments", "void_items", "refund",
                            "apply_discounts", "open_drawer", "open_shift", "close_shift",
                            "view_own_sales", "view_reports", "manage_menu", "manage_inventory",
                            "manage_staff", "manage_settings", "use_kitchen", "sell_out_of_stock"})
      .doc(
          "An action a staff member's role must allow. On a route that says so, a role\n"
          "without it may still act once with a manager's override token\n"
          "(X-Override-Token), given for a manager's PIN.");
}

inline constexpr std::size_t kPermissionCount = 16;
static_assert(enum_names<Permission>().size() == kPermissionCount);

extern const std::array<Permission, kPermissionCount> kAllPermissions;

// What the matrix looks at of a person: the role and whether a work area is set on the record.
// `Role::None` (a role text the program does not know) holds nothing. A session opened for a
// work-area window holds only what a station screen needs.
struct Grantee {
  Role role = Role::None;
  bool has_work_area = false;
  bool screen_only = false;
};

// The fixed role matrix plus the work-area rule: a cashier or waiter with a work area also
// holds `use_kitchen`.
bool allows(const Grantee& who, Permission permission);

// The role alone, without the work-area rule: what an approving manager must hold to grant a
// one-time override.
bool role_allows(Role role, Permission permission);

// Every permission `allows` grants, in permission order, each once.
std::vector<Permission> permissions_of(const Grantee& who);

}  // namespace kelpo::core
