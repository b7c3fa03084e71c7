#include "hub/errors/devices.hpp"

namespace kelpo::hub::error {

ApiError map_device_error(const store::devices::DeviceError& e) {
  using Kind = store::devices::DeviceError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("device");
    case Kind::unknown_table:
      return field_error("tableId", "unknown");
    case Kind::table_for_other_kind:
      return field_error("tableId", "only_table_devices");
    case Kind::order_mode_for_other_kind:
      return field_error("orderMode", "only_table_devices");
    case Kind::store:
      break;
  }
  return store_failure(e, "device change failed");
}

ApiError map_pairing_failure(PairingSlot::Failure failure) {
  switch (failure) {
    case PairingSlot::Failure::no_code:
      return ApiError(403, "pairing_failed", "There's no pairing code on the main POS right now.");
    case PairingSlot::Failure::expired:
      return ApiError(403, "pairing_failed", "The code expired. Show a new one on the main POS.");
    case PairingSlot::Failure::wrong_code:
      break;
  }
  return ApiError(403, "pairing_failed", "That code doesn't match the one on the main POS.");
}

}  // namespace kelpo::hub::error
