#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/staff/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Staff sessions: one row per sign-in (or work-area window), found by the SHA-256 of its token.
// A session belongs to where it was opened: the paired device that asked for it, or the hub's
// own interface (no device). It is honoured only there.
namespace kelpo::store::staff {

// Lifetime of every staff session from the moment it is made; using it does not extend it.
inline constexpr std::int64_t kSessionLifetimeMs = 43'200'000;

// Where a session was opened and what it may do.
struct SessionOrigin {
  std::optional<std::string> device_id = std::nullopt;  // none: the hub's own interface
  bool screen_only = false;                             // a work-area window: station screen only
};

// The person behind a live session and what the session limits them to.
struct SessionStaff {
  core::Staff staff;
  bool screen_only = false;
};

// The member of the live session whose token hashes to `token_hash`, presented from `device_id`
// (none: the hub's own interface): not revoked, `expires_at` later than `now_ms`, opened on that
// same device, and the member active and live. Nothing otherwise.
StoreResult<std::optional<SessionStaff>> by_session_token(db::Connection& connection,
                                                          std::string_view token_hash,
                                                          std::optional<std::string_view> device_id,
                                                          std::int64_t now_ms);

// Writes one session row in the caller's transaction.
StoreResult<void> insert_session(db::WriteTransaction& connection, std::string_view token_hash,
                                 std::string_view staff_id, std::int64_t expires_at,
                                 const SessionOrigin& origin, std::int64_t now_ms);

// Writes a work-area window's session (screen only) and its "session.screen_opened" audit row
// for the person, naming the station the window is for, in the caller's transaction.
StoreResult<void> insert_screen_session(db::WriteTransaction& tx, std::string_view token_hash,
                                        std::string_view staff_id, std::int64_t expires_at,
                                        std::optional<std::string> device_id,
                                        std::optional<std::string_view> station_id,
                                        std::int64_t now_ms);
// Revokes the one session of that token hash; an already revoked row keeps its first time.
StoreResult<void> revoke_session(db::WriteTransaction& tx, std::string_view token_hash,
                                 std::int64_t now_ms);

}  // namespace kelpo::store::staff
