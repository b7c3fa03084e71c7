#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/staff/permissions.hpp"
#include "core/staff/pin_attempts.hpp"
#include "core/staff/pin_hasher.hpp"
#include "core/staff/records.hpp"
#include "hub/api/api_error.hpp"
#include "hub/api/http.hpp"
#include "store/db/transaction.hpp"
#include "store/store.hpp"

// Who is signed in, whether they may act, and PIN checks guarded by the wrong-PIN lockout.
namespace kelpo::hub::staff_auth {

// What a PIN check needs: the store, the wrong-PIN table, the PIN hashing pool every Argon2
// check runs on, and the time the check starts.
struct PinCheck {
  const store::Store& store;
  core::PinAttempts& attempts;
  core::pin::Hasher& hasher;
  std::int64_t now_ms;
};

// The signed-in person of a request, read afresh from the store on every request.
struct CurrentStaff {
  core::Staff staff;
  bool screen_only = false;  // a work-area window's session: station screen only

  core::Grantee grantee() const { return {staff.role, staff.station_id.has_value(), screen_only}; }
};

// The first value of a token header, when it is non-empty and made only of visible ASCII and
// tabs; none otherwise.
std::optional<std::string_view> token_header(const Request& request, std::string_view name);

// Where the request comes from, as sessions are bound to it: the calling paired device's id, or
// none for the hub's own interface.
std::optional<std::string_view> request_device_id(const Request& request);

// The person behind `x-staff-session`, or 401 `staff_session_required` "Sign in with your PIN
// first" (also for a session opened on another device), or 500 on a store failure.
std::expected<CurrentStaff, ApiError> extract_staff_session(const Request& request,
                                                            const store::Store& store,
                                                            std::int64_t now_ms);

// 403 `forbidden` "Your role doesn't allow this" with {"permission"} unless the person holds it.
std::expected<void, ApiError> require_permission(const CurrentStaff& who,
                                                 core::Permission permission);

// 403 `forbidden` "Your role doesn't allow this. A manager can approve it with their PIN." with
// {"overridable": true, "permission"}.
ApiError overridable_refusal(core::Permission permission);

// Spends a manager's one-time token for `permission` and the person `who` on `tx`: the approver's
// id, or the overridable 403 when the token is unknown, spent, expired or for something else.
std::expected<std::string, ApiError> spend_override(const CurrentStaff& who, std::string_view token,
                                                    core::Permission permission,
                                                    store::db::WriteTransaction& tx,
                                                    std::int64_t now_ms);

// The wrong-PIN table's key of a staff member: "staff:" and a digest of the id.
std::string staff_pin_key(std::string_view staff_id);

// Checks one member's PIN under the lockout of `staff_id` (a key of its own, apart from tablets'):
// 429 `too_many_attempts` with `retryAfterMs` while the key is locked, 401 `invalid_pin` "Wrong
// PIN" (also for no such active member, after the same Argon2 work), 503 `busy` with
// `retryAfterMs` when the hashing pool refuses or when every try the key has left is being
// verified by other requests at this moment (the try counts nothing), or 500.
std::expected<void, ApiError> verify_staff_pin(const PinCheck& check, std::string_view staff_id,
                                               std::string_view pin);

// Called once for each lock that a wrong PIN sets, on the thread of the request whose PIN set it.
using OnLockout = std::function<void(const core::PinAttempts::Lockout&)>;

// Finds the active owner or manager whose PIN this is, under the lockout keyed by `key`
// ("device:" and the tablet's id), whose locks escalate: 429, 401 `invalid_pin` "That isn't a
// manager's PIN", 503 `busy`, or 500. `on_lockout` hears of the lock a wrong PIN set.
std::expected<core::Staff, ApiError> check_manager_pin(const PinCheck& check, std::string_view key,
                                                       std::string_view pin,
                                                       const OnLockout& on_lockout = {});

}  // namespace kelpo::hub::staff_auth
