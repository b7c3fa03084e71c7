#pragma once

// The devices paired with the hub (table `device`): what device authentication reads and
// writes on every request. Revoked devices are excluded by the query itself. The hub's own
// identity, `devices::hub_id`, lives in store/hub_identity.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"
#include "store/hub_identity.hpp"
#include "store/rows/devices.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::devices {

// A device keeps the same address for this long before its sighting is written again.
inline constexpr std::int64_t kTouchIntervalMs = 60'000;

// The live device whose token has this SHA-256 (hexadecimal), or nothing.
StoreResult<std::optional<DeviceRow>> by_token_hash(db::Connection& connection,
                                                    std::string_view token_hash);

// Records a sighting at `now_ms` from `address`: written only when the device was never seen,
// was last seen more than kTouchIntervalMs ago, or called from another address (an absent one
// included while one is stored). An absent address keeps the stored one.
StoreResult<void> touch(db::Connection& connection, std::string_view device_id,
                        const std::optional<std::string>& address, std::int64_t now_ms);

}  // namespace kelpo::store::devices
