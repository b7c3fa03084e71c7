#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/device_kind.hpp"
#include "core/devices/order_mode.hpp"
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
             field("name", &PairInput::name)
                 .doc("How the device introduces itself, e.g. \"Caja 2\"."),
             field("kind", &PairInput::kind).defaulted(),
             field("tableId", &PairInput::table_id)
                 .tail_ok()
                 .doc("`table` devices only: the table or room it belongs to. Optional; a\n"
                      "manager can set it later in Dispositivos."))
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
      field("orderMode", &DevicePatch::order_mode)
          .doc("`table` devices only: staff confirms guest orders, or they go\n"
               "straight to the kitchen."));
}

// POST /devices/me/manager-pin, POST /devices/me/unpair: a manager's PIN typed on a table
// tablet.
struct ManagerPinInput {
  std::string pin;

  bool operator==(const ManagerPinInput&) const = default;
};

constexpr auto describe(json::For<ManagerPinInput>) {
  return json::record<ManagerPinInput>("ManagerPinInput", json::field("pin", &ManagerPinInput::pin))
      .doc("A table device leaving guest mode or moving tables: a manager's PIN.");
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
             field("tableId", &TableDevicePatch::table_id))
      .doc(
          "`PATCH /devices/me` on a table device: a manager moves it to another\n"
          "table from the tablet itself.");
}

// A paired device as answers and event payloads carry it. `online` is false wherever the record
// comes from the store; the device routes work it out from the realtime sessions and the last
// sighting before they answer.
struct Device {
  std::string id;
  std::string name;
  DeviceKind kind = DeviceKind::None;
  std::optional<std::string> paired_by_name;
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::string> last_ip;
  bool online = false;
  std::int64_t created_at = 0;
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  OrderMode order_mode = OrderMode::Confirm;

  bool operator==(const Device&) const = default;
};

constexpr auto describe(json::For<Device>) {
  using json::field;
  return json::record<Device>(
      "Device", field("id", &Device::id), field("name", &Device::name),
      field("kind", &Device::kind), field("pairedByName", &Device::paired_by_name),
      field("lastSeenAt", &Device::last_seen_at).doc("Unix ms of the last authenticated request."),
      field("lastIp", &Device::last_ip),
      field("online", &Device::online).doc("Has a live WebSocket connection right now."),
      field("createdAt", &Device::created_at),
      field("tableId", &Device::table_id)
          .doc("`table` devices: the table or room it belongs to (`null` until a\n"
               "manager picks one)."),
      field("tableName", &Device::table_name),
      field("orderMode", &Device::order_mode)
          .doc("`table` devices: what happens with a guest's order request."));
}

// A table a manager may move a tablet to; `area_name` is empty when its area is not live.
struct TableChoice {
  std::string id;
  std::string name;
  std::string area_name;

  bool operator==(const TableChoice&) const = default;
};

constexpr auto describe(json::For<TableChoice>) {
  using json::field;
  return json::record<TableChoice>("TableChoice", field("id", &TableChoice::id),
                                   field("name", &TableChoice::name),
                                   field("areaName", &TableChoice::area_name))
      .doc("A table a manager can move the tablet to.");
}

// POST /devices/me/manager-pin: whose PIN unlocked the tablet, and where it can go.
struct ManagerCheck {
  std::string staff_id;
  std::string staff_name;
  std::vector<TableChoice> tables;

  bool operator==(const ManagerCheck&) const = default;
};

constexpr auto describe(json::For<ManagerCheck>) {
  using json::field;
  return json::record<ManagerCheck>("ManagerCheck", field("staffId", &ManagerCheck::staff_id),
                                    field("staffName", &ManagerCheck::staff_name),
                                    field("tables", &ManagerCheck::tables))
      .doc(
          "`POST /devices/me/manager-pin`: who unlocked the tablet, and where it\n"
          "can be moved.");
}

// POST /pair: what a newly paired device keeps, as the hub writes it and a terminal reads it.
// Its token is shown this once and never goes to a log.
struct Paired {
  std::string device_id;
  std::string token;
  std::string hub_id;
  std::optional<std::string> hub_name;
  std::optional<std::string> fingerprint;
};

constexpr auto describe(json::For<Paired>) {
  using json::field;
  return json::record<Paired>(
             "Paired", field("deviceId", &Paired::device_id),
             field("token", &Paired::token)
                 .doc("Send as `Authorization: Bearer` on every request. Shown only once."),
             field("hubId", &Paired::hub_id), field("hubName", &Paired::hub_name),
             field("fingerprint", &Paired::fingerprint))
      .doc("What a newly paired device keeps: its token and the hub's identity.");
}

}  // namespace kelpo::core
