#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a change to a paired device refused or failed; the hub converts it in hub/errors/devices.
namespace kelpo::store::devices {

// Why a staff member's change of a device was refused.
enum class DeviceErrorKind {
  not_found,                  // no live device with that id
  unknown_table,              // `tableId` names no live table
  table_for_other_kind,       // `tableId` given for a device that is no table tablet
  order_mode_for_other_kind,  // `orderMode` given for a device that is no table tablet
  store,
};
using DeviceError = DomainError<DeviceErrorKind>;

template <class T>
using DeviceResult = std::expected<T, DeviceError>;

}  // namespace kelpo::store::devices
