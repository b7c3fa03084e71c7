#include "core/staff/rules.hpp"

#include <utility>

#include "core/staff/pin.hpp"

namespace kelpo::core::staff {

Validated<NewStaffInput> validate_new_staff(NewStaffInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kNameLimit);
  pin::check_pin(errors, "pin", input.pin);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<StaffPatch> validate_staff_patch(StaffPatch input) {
  FieldErrors errors;
  if (input.name) input.name = validate::required_text(errors, "name", *input.name, kNameLimit);
  if (input.pin) pin::check_pin(errors, "pin", *input.pin);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::staff
