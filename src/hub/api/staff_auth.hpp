#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/staff/pin_attempts.hpp"
#include "core/staff/pin_hasher.hpp"
#include "core/staff/records.hpp"
#include "hub/api/staff_session.hpp"
#include "hub/api_error/api_error.hpp"
#include "store/read_view.hpp"

// PIN checks guarded by the wrong-PIN lockout, for the routes that check a PIN (who is signed in
// and whether they may act is in hub/api/staff_session.hpp).
namespace kelpo::hub::staff_auth {

// What a PIN check needs: the store, the wrong-PIN table, the PIN hashing pool every Argon2
// check runs on, and the time the check starts.
struct PinCheck {
  store::ReadView store;
  core::PinAttempts& attempts;
  core::pin::Hasher& hasher;
  std::int64_t now_ms;
};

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
