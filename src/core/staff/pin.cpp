#include "core/staff/pin.hpp"

namespace kelpo::core::pin {

void check_pin(FieldErrors& errors, std::string_view field, std::string_view pin) {
  if (pin.empty()) {
    validate::push_error(errors, field, validate::code::required);
    return;
  }
  // Any byte outside 0-9 starts a character that is not an ASCII digit, so a byte walk finds
  // the same first offender as a walk over characters; once all are digits, bytes = characters.
  for (char c : pin) {
    if (c < '0' || c > '9') {
      validate::push_error(errors, field, validate::code::digits_only);
      return;
    }
  }
  if (pin.size() < kMinLength || pin.size() > kMaxLength) {
    validate::push_error(errors, field, validate::code::length);
  }
}

}  // namespace kelpo::core::pin
