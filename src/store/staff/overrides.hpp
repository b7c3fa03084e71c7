#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/staff/permissions.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Manager overrides: a one-time approval of one permission for one requesting person, kept as
// the SHA-256 of its token. Rows are never deleted.
namespace kelpo::store::audit {

// How long an override token can be used after it is granted.
inline constexpr std::int64_t kOverrideLifetimeMs = 120'000;

// Writes the grant and its "override.granted" audit row (for the requester, approved by the
// approver, with the permission and the reason) in the caller's transaction.
StoreResult<void> create_override(db::WriteTransaction& connection, std::string_view token_hash,
                                  core::Permission permission, std::string_view approver_id,
                                  std::string_view requester_id,
                                  std::optional<std::string_view> reason, std::int64_t expires_at,
                                  std::int64_t now_ms);

// Consumes the token in one statement on the caller's executor: only an unused token for this
// permission and this requester whose expiry is later than `now_ms`. Gives the approver's id,
// or none when nothing matched. Run it inside the action's transaction so the token stays
// usable when the action rolls back.
StoreResult<std::optional<std::string>> use_override(db::WriteTransaction& connection,
                                                     std::string_view token_hash,
                                                     core::Permission permission,
                                                     std::string_view requester_id,
                                                     std::int64_t now_ms);

}  // namespace kelpo::store::audit
