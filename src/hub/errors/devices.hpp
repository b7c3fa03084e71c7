#pragma once

#include "hub/errors/common.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "store/devices/errors.hpp"

// Paired devices and the pairing code: each refusal as the API answers it (status, code, message,
// details).
namespace kelpo::hub::error {

// Device change refusals: 404 `not_found` "No such device", 422 `tableId` `unknown` or
// `only_table_devices`, 422 `orderMode` `only_table_devices`; store failures are logged 500s.
ApiError map_device_error(const store::devices::DeviceError& error);

// A pairing code that did not match: 403 `pairing_failed`, no details, the message saying why.
ApiError map_pairing_failure(PairingSlot::Failure failure);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::devices::DeviceError> : ConvertedBy<error::map_device_error> {};
template <>
struct ApiErrorFrom<PairingSlot::Failure> : ConvertedBy<error::map_pairing_failure> {};

}  // namespace kelpo::hub
