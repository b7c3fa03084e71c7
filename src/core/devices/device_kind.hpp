#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// What a paired device is, which decides the routes it reaches. `None` is what a stored row
// holding an unknown text reads as, so that a damaged row reaches no route instead of silently
// becoming a working device: it is written as "none" (answers still list such a row, visibly
// without a kind) but never read, and the published schema does not list it.
namespace kelpo::core {

enum class DeviceKind { Register, Kds, Mobile, Table, None };
constexpr auto describe(json::For<DeviceKind>) {
  return json::enumeration<DeviceKind>("DeviceKind", {"register", "kds", "mobile", "table"})
      .written_only(DeviceKind::None, "none");
}
constexpr StoredStandIn<DeviceKind> stored_stand_in(json::For<DeviceKind>) {
  return {DeviceKind::None, "device kind"};
}

}  // namespace kelpo::core
