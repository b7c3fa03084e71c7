#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/staff/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Staff members: reading them, their PIN hashes and lengths, the owner count behind the
// last-owner rule, their events, and ending their sessions. Every operation runs on the
// connection or transaction it is given; times are passed in so callers decide the clock.
namespace kelpo::store::staff {

// Live members (inactive ones included): owners, then managers, then everyone else, each group
// by name without regard to ASCII case.
StoreResult<std::vector<core::Staff>> list_staff(db::Connection& connection);

// The live member with that id (inactive ones included), or none. An unknown stored role reads
// as Role::None, which holds no permission.
StoreResult<std::optional<core::Staff>> get_staff(db::Connection& connection, std::string_view id);

// The PIN hash of an active, live member, or none.
StoreResult<std::optional<std::string>> pin_hash(db::Connection& connection, std::string_view id);

// Recorded PIN lengths of live members, by member id.
StoreResult<std::map<std::string, int>> pin_lengths(db::Connection& connection);

// Records how many characters the PIN has; a count outside 4 to 6 writes nothing.
StoreResult<void> set_pin_length(db::WriteTransaction& connection, std::string_view id,
                                 std::string_view pin);

// Active, live owners.
StoreResult<std::int64_t> count_active_owners(db::Connection& connection);

// Revokes every session of the member not yet revoked; earlier revocations keep their time.
StoreResult<void> revoke_sessions(db::WriteTransaction& connection, std::string_view id,
                                  std::int64_t now_ms);

// Whether a live (unarchived) station has that id.
StoreResult<bool> station_exists(db::Connection& connection, std::string_view station_id);

}  // namespace kelpo::store::staff
