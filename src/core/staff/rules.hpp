#pragma once

#include "core/staff/records.hpp"
#include "core/validation.hpp"

// Shape checks of creating and changing staff members. The PIN is returned exactly as sent
// (never trimmed); the caller hashes it.
namespace kelpo::core::staff {

inline constexpr std::size_t kNameLimit = 60;

// The name trimmed; the PIN must be 4 to 6 ASCII digits.
Validated<NewStaffInput> validate_new_staff(NewStaffInput input);

// The same checks, each only for a member that is present.
Validated<StaffPatch> validate_staff_patch(StaffPatch input);

}  // namespace kelpo::core::staff
