#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/devices/device_kind.hpp"
#include "core/devices/order_mode.hpp"
#include "core/printers/printer_kind.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// A paired device, with the names of the staff member who paired it and of its table.
struct DeviceRow {
  std::string id;
  std::string name;
  std::string kind;  // DeviceKind text
  std::optional<std::string> paired_by_name;
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::string> last_ip;
  std::int64_t created_at = 0;
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
  std::string order_mode;  // OrderMode text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("kind", r.kind);
    visit("paired_by_name", r.paired_by_name);
    visit("last_seen_at", r.last_seen_at);
    visit("last_ip", r.last_ip);
    visit("created_at", r.created_at);
    visit("table_id", r.table_id);
    visit("table_name", r.table_name);
    visit("order_mode", r.order_mode);
  }

  // An unknown stored kind reads as DeviceKind::None, which reaches no route.
  core::DeviceKind read_kind() const { return core::read_stored<core::DeviceKind>(kind); }
  core::OrderMode read_order_mode() const { return core::read_stored<core::OrderMode>(order_mode); }
};

// One receipt or kitchen printer, without its work areas.
struct PrinterRow {
  std::string id;
  std::string name;
  std::string kind;  // PrinterKind text
  std::string address;
  std::int64_t paper_mm = 0;
  bool is_receipt = false;
  bool opens_drawer = false;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("kind", r.kind);
    visit("address", r.address);
    visit("paper_mm", r.paper_mm);
    visit("is_receipt", r.is_receipt);
    visit("opens_drawer", r.opens_drawer);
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
