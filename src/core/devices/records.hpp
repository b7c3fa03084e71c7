#pragma once

#include <optional>
#include <string>

#include "core/enums.hpp"
#include "core/json/patch.hpp"
#include "core/json/record.hpp"

// Request bodies of device pairing and device changes. Pairing codes and PINs are texts, so
// their leading zeros stay.
namespace kelpo::core {

// POST /pair: a new device trades the code shown on the main POS for its token.
struct PairInput {
  std::string code;
  std::string name;
  DeviceKind kind = DeviceKind::Register;
  std::optional<std::string> table_id;  // table tablets only

  bool operator==(const PairInput&) const = default;
};

constexpr auto describe(json::For<PairInput>) {
  using json::field;
  return json::record<PairInput>(
             "PairInput",
             field("code", &PairInput::code).doc("The 6-digit code shown on the main POS."),
             field("name", &PairInput::name), field("kind", &PairInput::kind).defaulted(),
             field("tableId", &PairInput::table_id).tail_ok())
      .doc("What a device sends to pair, with the code shown on the main POS.");
}

// PATCH /devices/{id}.
struct DevicePatch {
  std::optional<std::string> name;
  json::Patch<std::string> table_id;  // null unbinds the device's table
  std::optional<OrderMode> order_mode;

  bool operator==(const DevicePatch&) const = default;
};

constexpr auto describe(json::For<DevicePatch>) {
  using json::field;
  return json::record<DevicePatch>(
      "DevicePatch", field("name", &DevicePatch::name),
      field("tableId", &DevicePatch::table_id)
          .doc("`table` devices only: move it to another table (`null` unbinds)."),
      field("orderMode", &DevicePatch::order_mode));
}

// POST /devices/me/manager-pin, POST /devices/me/unpair: a manager's PIN typed on a table
// tablet.
struct ManagerPinInput {
  std::string pin;

  bool operator==(const ManagerPinInput&) const = default;
};

constexpr auto describe(json::For<ManagerPinInput>) {
  return json::record<ManagerPinInput>(
      "ManagerPinInput",
      json::field("pin", &ManagerPinInput::pin)
          .doc("A table device leaving guest mode or moving tables: a manager's PIN."));
}

// PATCH /devices/me: a manager moves the table tablet to another table, from the tablet.
struct TableDevicePatch {
  std::string pin;
  std::string table_id;

  bool operator==(const TableDevicePatch&) const = default;
};

constexpr auto describe(json::For<TableDevicePatch>) {
  using json::field;
  return json::record<TableDevicePatch>(
      "TableDevicePatch",
      field("pin", &TableDevicePatch::pin).doc("A manager's PIN (owner or manager role)."),
      field("tableId", &TableDevicePatch::table_id));
}

}  // namespace kelpo::core
