#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/devices/device_kind.hpp"
#include "core/devices/order_mode.hpp"
#include "core/devices/records.hpp"
#include "core/json/record.hpp"
#include "core/printers/printer_kind.hpp"
#include "core/printers/records.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// A paired device, with the names of the staff member who paired it and of its table. The row
// reads into the device record; its kind and order mode come as text and become the record's
// values in `record()`.
struct DeviceRow {
  core::Device device;
  std::string kind;        // DeviceKind text
  std::string order_mode;  // OrderMode text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.device.id);
    visit("name", r.device.name);
    visit("kind", r.kind);
    visit("paired_by_name", r.device.paired_by_name);
    visit("last_seen_at", r.device.last_seen_at);
    visit("last_ip", r.device.last_ip);
    visit("created_at", r.device.created_at);
    visit("table_id", r.device.table_id);
    visit("table_name", r.device.table_name);
    visit("order_mode", r.order_mode);
  }

  // The device, `online` false. An unknown stored kind reads as DeviceKind::None, which reaches
  // no route; an unknown order mode as `confirm`.
  core::Device record() && {
    device.kind = core::read_stored<core::DeviceKind>(kind);
    device.order_mode = core::read_stored<core::OrderMode>(order_mode);
    return std::move(device);
  }
};

// One receipt or kitchen printer, without its work areas; its kind comes as text.
struct PrinterRow {
  core::Printer printer;
  std::string kind;  // PrinterKind text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.printer.id);
    visit("name", r.printer.name);
    visit("kind", r.kind);
    visit("address", r.printer.address);
    visit("paper_mm", r.printer.paper_mm);
    visit("is_receipt", r.printer.is_receipt);
    visit("opens_drawer", r.printer.opens_drawer);
  }

  // The printer, no work areas yet. A kind the hub does not know reads as a network printer.
  core::Printer record() && {
    printer.kind =
        core::json::from_text<core::PrinterKind>(kind).value_or(core::PrinterKind::Network);
    return std::move(printer);
  }
};

namespace devices {

#define KELPO_DEVICE_SELECT                                                          \
  "SELECT d.id, d.name, d.kind, s.name AS paired_by_name, d.last_seen_at,\n"         \
  "       d.last_ip, d.created_at, d.table_id, t.name AS table_name, d.order_mode\n" \
  "  FROM device d\n"                                                                \
  "  LEFT JOIN staff s ON s.id = d.paired_by\n"                                      \
  "  LEFT JOIN dining_table t ON t.id = d.table_id\n"

// The live device holding a token: ?1 the token's SHA-256 in hexadecimal.
inline constexpr std::string_view kDeviceByTokenHash =
    KELPO_DEVICE_SELECT " WHERE d.token_hash = ? AND d.revoked_at IS NULL";
// One live device: ?1 its id.
inline constexpr std::string_view kDeviceById =
    KELPO_DEVICE_SELECT " WHERE d.id = ? AND d.revoked_at IS NULL";
// Every live device, newest first.
inline constexpr std::string_view kDeviceList =
    KELPO_DEVICE_SELECT " WHERE d.revoked_at IS NULL ORDER BY d.created_at DESC";

#undef KELPO_DEVICE_SELECT

}  // namespace devices
}  // namespace kelpo::store
