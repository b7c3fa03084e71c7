#pragma once

// The devices paired with the hub (table `device`): what device authentication reads on every
// request (and writes when a sighting is due), and what the device routes read. Revoked devices are
// excluded by the queries themselves. Reads run on any connection, the caller's transaction
// included. The changes are in store/devices/device_changes.hpp; the hub's own identity,
// `devices::hub_id`, in store/hub_identity.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/devices/records.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/hub_identity.hpp"
#include "store/rows/devices.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::devices {

// A device keeps the same address for this long before its sighting is written again.
inline constexpr std::int64_t kTouchIntervalMs = 60'000;

// The live device whose token has this SHA-256 (hexadecimal), or nothing. An unknown stored kind
// reads as DeviceKind::None (never authenticated: see hub/store_seams.cpp).
StoreResult<std::optional<core::Device>> by_token_hash(db::Connection& connection,
                                                       std::string_view token_hash);

// Whether a sighting at `now_ms` from `address` is due for `device` as read: it was never seen,
// was last seen more than kTouchIntervalMs ago, or calls from another address (an absent one
// included while one is stored). Lets a reader skip the writer when nothing would change.
bool sighting_due(const core::Device& device, const std::optional<std::string>& address,
                  std::int64_t now_ms);

// Records a sighting at `now_ms` from `address`, in the caller's write transaction: written only
// when it is still due (sighting_due, checked again in the statement, so concurrent sightings
// cannot undo each other). An absent address keeps the stored one.
StoreResult<void> touch(db::WriteTransaction& tx, std::string_view device_id,
                        const std::optional<std::string>& address, std::int64_t now_ms);

// Every live device, most recently paired first, each `online` false. An unknown stored kind
// reads as DeviceKind::None (listed, but never authenticated); an unknown order mode as `confirm`.
StoreResult<std::vector<core::Device>> list(db::Connection& connection);

// Where each live (unrevoked) device was last seen calling from, as (address, device id).
StoreResult<std::vector<std::pair<std::string, std::string>>> sighted_addresses(
    db::Connection& connection);

// The live device with that id, or none (never paired, or revoked).
StoreResult<std::optional<core::Device>> get(db::Connection& connection, std::string_view id);

// Every live table, in the floor's order (sort, then name), each with the name of its area when
// that area is live (empty text otherwise).
StoreResult<std::vector<core::TableChoice>> table_choices(db::Connection& connection);

}  // namespace kelpo::store::devices
