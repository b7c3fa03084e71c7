#pragma once

#include <optional>
#include <string>

#include "core/enums.hpp"

// Request bodies of device pairing and device changes.
namespace kelpo::core {

// POST /pair: a new device trades the code shown on the main POS for its token.
struct PairInput {
  std::string code;
  std::string name;
  DeviceKind kind = DeviceKind::Register;
  std::optional<std::string> table_id;  // table tablets only
};

// PATCH /devices/{id}.
struct DevicePatch {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> table_id;  // null unbinds the device's table
  std::optional<OrderMode> order_mode;
};

}  // namespace kelpo::core
