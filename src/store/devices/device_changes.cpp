#include "store/devices/device_changes.hpp"

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/change_event.hpp"
#include "store/devices/devices.hpp"
#include "store/event_types.hpp"
#include "store/floor/floor.hpp"
#include "store/try.hpp"

namespace kelpo::store::devices {
namespace {

using core::json::Json;
using Kind = DeviceError::Kind;

StoreResult<void> audit_device(db::WriteTransaction& tx, std::string_view action,
                               std::string_view device_id, std::optional<std::string_view> staff_id,
                               Json details, std::int64_t now_ms) {
  return audit::record(tx,
                       {.action = action,
                        .staff_id = staff_id,
                        .entity = "device",
                        .entity_id = device_id,
                        .details = std::move(details)},
                       now_ms);
}

// Whether the statement changed the live row.
StoreResult<bool> set_live(db::WriteTransaction& tx, std::string_view sql, auto value,
                           std::string_view device_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto changed, tx.query(sql, value, now_ms, device_id).execute());
  return changed > 0;
}

// What the audit rows of a device's changes carry, written by their records.
struct TableChanged {
  std::optional<std::string> table_id;
};
constexpr auto describe(core::json::For<TableChanged>) {
  return core::json::record<TableChanged>("DeviceTableChanged",
                                          core::json::field("tableId", &TableChanged::table_id));
}

struct Revoked {
  std::string name;
};
constexpr auto describe(core::json::For<Revoked>) {
  return core::json::record<Revoked>("DeviceRevoked", core::json::field("name", &Revoked::name));
}

struct PinLockout {
  std::int64_t lock_ms = 0;
  std::int64_t lockout = 0;
};
constexpr auto describe(core::json::For<PinLockout>) {
  using core::json::field;
  return core::json::record<PinLockout>("DevicePinLockout", field("lockMs", &PinLockout::lock_ms),
                                        field("lockout", &PinLockout::lockout));
}

}  // namespace

StoreResult<core::Device> insert(db::WriteTransaction& tx, const NewDevice& device,
                                 std::int64_t now_ms) {
  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO device (id, name, kind, token_hash, paired_by, last_seen_at,"
                     " last_ip, created_at, updated_at, table_id)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, device.name, core::to_text(device.kind), device.token_hash,
                     device.paired_by, now_ms, device.address, now_ms, now_ms, device.table_id)
                .execute());
  KELPO_TRY_ASSIGN(auto created, get(tx, id));
  if (!created) return std::unexpected(StoreError(db::Error::row_not_found()));
  KELPO_TRY(events::append_change(tx, EventType::DevicePaired, id, device.paired_by, *created));
  return std::move(*created);
}

StoreResult<std::optional<core::Device>> set_table(db::WriteTransaction& tx,
                                                   std::string_view device_id,
                                                   std::optional<std::string_view> table_id,
                                                   std::optional<std::string_view> staff_id,
                                                   std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(
      bool changed,
      set_live(tx,
               "UPDATE device SET table_id = ?, updated_at = ? WHERE id = ? AND revoked_at IS NULL",
               table_id, device_id, now_ms));
  if (!changed) return std::nullopt;
  const TableChanged details{.table_id =
                                 table_id ? std::optional<std::string>(*table_id) : std::nullopt};
  KELPO_TRY(audit_device(tx, "device.table_changed", device_id, staff_id,
                         core::json::to_json(details), now_ms));
  KELPO_TRY_ASSIGN(auto device, get(tx, device_id));
  KELPO_TRY(events::append_change(tx, EventType::DeviceUpdated, device_id, staff_id, device));
  return device;
}

StoreResult<std::optional<core::Device>> update(db::WriteTransaction& tx,
                                                std::string_view device_id,
                                                std::optional<std::string_view> name,
                                                std::optional<core::OrderMode> order_mode,
                                                std::optional<std::string_view> staff_id,
                                                std::int64_t now_ms) {
  if (order_mode) {
    KELPO_TRY_ASSIGN(bool changed, set_live(tx,
                                            "UPDATE device SET order_mode = ?, updated_at = ?"
                                            " WHERE id = ? AND revoked_at IS NULL",
                                            core::to_text(*order_mode), device_id, now_ms));
    if (changed) {
      KELPO_TRY_ASSIGN(auto device, get(tx, device_id));
      KELPO_TRY(events::append_change(tx, EventType::DeviceUpdated, device_id, staff_id, device));
    }
  }
  if (name) {
    KELPO_TRY_ASSIGN(bool changed, set_live(tx,
                                            "UPDATE device SET name = ?, updated_at = ?"
                                            " WHERE id = ? AND revoked_at IS NULL",
                                            *name, device_id, now_ms));
    if (!changed) return std::nullopt;
    KELPO_TRY_ASSIGN(auto device, get(tx, device_id));
    KELPO_TRY(events::append_change(tx, EventType::DeviceUpdated, device_id, staff_id, device));
  }
  return get(tx, device_id);
}

StoreResult<bool> revoke(db::WriteTransaction& tx, std::string_view device_id,
                         std::optional<std::string_view> staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(bool changed, set_live(tx,
                                          "UPDATE device SET revoked_at = ?, updated_at = ?"
                                          " WHERE id = ? AND revoked_at IS NULL",
                                          now_ms, device_id, now_ms));
  if (!changed) return false;
  // A revoked device leaves the listings: its row keeps the name the audit log reads it by.
  KELPO_TRY_ASSIGN(
      auto name,
      tx.query("SELECT name FROM device WHERE id = ?", device_id).fetch_scalar<std::string>());
  KELPO_TRY(audit_device(tx, "device.revoked", device_id, staff_id,
                         core::json::to_json(Revoked{std::move(name)}), now_ms));
  // No longer live: the event names the device only.
  KELPO_TRY(events::append_change(tx, EventType::DeviceRevoked, device_id, staff_id));
  return true;
}

DeviceResult<core::Device> change(db::WriteTransaction& tx, std::string_view device_id,
                                  const DeviceChange& change, std::string_view staff_id,
                                  std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto device, get(tx, device_id));
  if (!device) return std::unexpected(Kind::not_found);
  const bool tablet = device->kind == core::DeviceKind::Table;
  if (change.table_id) {
    if (!tablet) return std::unexpected(Kind::table_for_other_kind);
    const auto& table = *change.table_id;
    if (table) {
      KELPO_TRY_ASSIGN(bool live, floor::table_exists(tx, *table));
      if (!live) return std::unexpected(Kind::unknown_table);
    }
    std::optional<std::string_view> bound;
    if (table) bound = *table;
    KELPO_TRY(set_table(tx, device_id, bound, staff_id, now_ms));
  }
  if (change.order_mode && !tablet) return std::unexpected(Kind::order_mode_for_other_kind);
  std::optional<std::string_view> name;
  if (change.name) name = *change.name;
  KELPO_TRY_ASSIGN(auto updated, update(tx, device_id, name, change.order_mode, staff_id, now_ms));
  if (!updated) return std::unexpected(Kind::not_found);
  return std::move(*updated);
}

StoreResult<void> record_pin_lockout(db::WriteTransaction& tx, std::string_view device_id,
                                     std::uint32_t lockout, std::int64_t lock_ms,
                                     std::int64_t now_ms) {
  const PinLockout details{.lock_ms = lock_ms, .lockout = static_cast<std::int64_t>(lockout)};
  return audit_device(tx, "device.pin_lockout", device_id, std::nullopt,
                      core::json::to_json(details), now_ms);
}

}  // namespace kelpo::store::devices
