#include "core/devices/rules.hpp"

#include <utility>

namespace kelpo::core::devices {

std::string pairing_code_digits(std::string_view code) {
  std::string digits;
  for (char c : code) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

Validated<PairInput> validate_pair_input(PairInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kNameLimit);
  input.code = pairing_code_digits(input.code);
  if (input.code.size() != kPairingCodeDigits) {
    validate::push_error(errors, "code", validate::code::invalid);
  }
  if (input.table_id && input.kind != DeviceKind::Table) {
    validate::push_error(errors, "tableId", "only_table_devices");
  }
  return validate::finish(std::move(errors), std::move(input));
}

Validated<DevicePatch> validate_device_patch(DevicePatch input) {
  FieldErrors errors;
  if (input.name) input.name = validate::required_text(errors, "name", *input.name, kNameLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::devices
