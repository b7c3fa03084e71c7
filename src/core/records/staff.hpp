#pragma once

#include <optional>
#include <string>

#include "core/enums.hpp"

// Request bodies that create and change staff members. PINs are texts, never trimmed.
namespace kelpo::core {

// POST /staff.
struct NewStaffInput {
  std::string name;
  Role role = Role::Cashier;
  std::string pin;
  std::optional<std::string> station_id;
};

// PATCH /staff/{id}: absent members stay unchanged.
struct StaffPatch {
  std::optional<std::string> name;
  std::optional<Role> role;
  std::optional<std::string> pin;
  std::optional<bool> active;
  std::optional<std::optional<std::string>> station_id;  // null removes the work area
};

}  // namespace kelpo::core
