#pragma once

// Changes to paired devices. Each runs on the caller's write transaction and appends, there, its
// `device.*` events (payload: the record read right after the change, `online` false, or {"id"}
// once the device is revoked) and, for table changes, revocations and tablet lockouts, its audit
// row; the caller commits. Every statement is guarded by `revoked_at IS NULL`, so a change racing
// a revocation either lands before it or changes nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/devices/records.hpp"
#include "store/db/transaction.hpp"
#include "store/devices/errors.hpp"
#include "store/domain_error.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::devices {

// A device that has just traded a pairing code for its token.
struct NewDevice {
  std::string_view name;  // trimmed
  core::DeviceKind kind = core::DeviceKind::Register;
  std::string_view token_hash;
  std::optional<std::string_view> paired_by;  // the staff member who showed the code
  std::optional<std::string_view> address;    // where the pairing came from
  std::optional<std::string_view> table_id;   // a live table; table tablets only
};

// Inserts the device (seen at `now_ms` from its address, order mode `confirm`), appends
// `device.paired` with `paired_by` as the staff member, and returns the record.
StoreResult<core::Device> insert(db::WriteTransaction& tx, const NewDevice& device,
                                 std::int64_t now_ms);

// Binds the live device to `table_id` (none unbinds), writes the `device.table_changed` audit row
// ({"tableId"}) and appends `device.updated`; none, writing nothing, when no live device has that
// id. The table is not checked here: callers make sure it is live and the device a tablet.
StoreResult<std::optional<core::Device>> set_table(db::WriteTransaction& tx,
                                                   std::string_view device_id,
                                                   std::optional<std::string_view> table_id,
                                                   std::optional<std::string_view> staff_id,
                                                   std::int64_t now_ms);

// Sets the order mode, then the name, when given, each followed by its `device.updated`; returns
// the record, or none when the name found no live device.
StoreResult<std::optional<core::Device>> update(db::WriteTransaction& tx,
                                                std::string_view device_id,
                                                std::optional<std::string_view> name,
                                                std::optional<core::OrderMode> order_mode,
                                                std::optional<std::string_view> staff_id,
                                                std::int64_t now_ms);

// Revokes the live device, writes the `device.revoked` audit row ({}) and appends `device.revoked`
// ({"id"}). False, writing nothing, when no live device has that id (a second revocation too).
StoreResult<bool> revoke(db::WriteTransaction& tx, std::string_view device_id,
                         std::optional<std::string_view> staff_id, std::int64_t now_ms);

// A staff member's change of a device, already shape-checked: absent members stay; `table_id`
// holding none unbinds the table.
struct DeviceChange {
  std::optional<std::string> name = std::nullopt;  // trimmed
  std::optional<std::optional<std::string>> table_id = std::nullopt;
  std::optional<core::OrderMode> order_mode = std::nullopt;
};

// Applies a change in the order table, order mode, name, refusing the first rule it breaks:
// not_found, table_for_other_kind (for `null` too), unknown_table, order_mode_for_other_kind.
// An empty change writes nothing and returns the record as it stands.
DeviceResult<core::Device> change(db::WriteTransaction& tx, std::string_view device_id,
                                  const DeviceChange& change, std::string_view staff_id,
                                  std::int64_t now_ms);

// The audit row of a table tablet locked out after wrong manager PINs: its `lockout`-th lock in a
// row, lasting `lock_ms`. No event: the lock lives in the hub's memory, not in the device row.
StoreResult<void> record_pin_lockout(db::WriteTransaction& tx, std::string_view device_id,
                                     std::uint32_t lockout, std::int64_t lock_ms,
                                     std::int64_t now_ms);

}  // namespace kelpo::store::devices
