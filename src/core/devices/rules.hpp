#pragma once

#include <string>
#include <string_view>

#include "core/devices/records.hpp"
#include "core/validation.hpp"

// Shape checks of pairing a device and of changing one.
namespace kelpo::core::devices {

inline constexpr std::size_t kNameLimit = 40;
inline constexpr std::size_t kPairingCodeDigits = 6;

// The ASCII digits of a typed code, in order; blanks, hyphens and letters are dropped.
std::string pairing_code_digits(std::string_view code);

// The name trimmed and the code replaced by its six digits. Only table tablets name a table.
Validated<PairInput> validate_pair_input(PairInput input);

// The name trimmed when present.
Validated<DevicePatch> validate_device_patch(DevicePatch input);

}  // namespace kelpo::core::devices
