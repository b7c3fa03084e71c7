#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// A staff member's role, which decides their permissions (core/staff/permissions.hpp). `None` is
// what a stored row holding an unknown text reads as, so that a damaged row grants no
// permissions instead of silently becoming a working role: it is written as "none" (answers
// still list such a row, visibly without a role) but never read, and the published schema does
// not list it.
namespace kelpo::core {

enum class Role { Owner, Manager, Cashier, Waiter, Kitchen, None };
constexpr auto describe(json::For<Role>) {
  return json::enumeration<Role>("Role", {"owner", "manager", "cashier", "waiter", "kitchen"})
      .written_only(Role::None, "none");
}
constexpr StoredStandIn<Role> stored_stand_in(json::For<Role>) { return {Role::None, "role"}; }

}  // namespace kelpo::core
