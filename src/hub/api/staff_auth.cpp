#include "hub/api/staff_auth.hpp"

#include <vector>

#include "core/staff/phc_string.hpp"
#include "core/staff/pin.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"
#include "hub/errors/common.hpp"
#include "hub/errors/pins.hpp"
#include "store/audit.hpp"
#include "store/staff/overrides.hpp"
#include "store/staff/staff.hpp"
#include "store/staff/staff_sessions.hpp"
#include "store/try.hpp"

namespace kelpo::hub::staff_auth {
namespace {

using core::json::Json;

// A stored hash for ids without a member, so that their answer costs one Argon2 check at the
// costs of a new hash like the others. No PIN needs to match it, so its bytes are fixed rather
// than hashed at start.
const std::string& decoy_pin_hash() {
  static const std::string hash = core::phc::format({.type = core::phc::Argon2Type::id,
                                                     .memory_kib = core::pin::kMemoryKib,
                                                     .passes = core::pin::kPasses,
                                                     .lanes = core::pin::kLanes,
                                                     .salt = std::vector<std::uint8_t>(16, 0x5a),
                                                     .output = std::vector<std::uint8_t>(32, 0)});
  return hash;
}

}  // namespace

// Ids come from request bodies as any text: a key space of their own keeps an id shaped like
// "device:..." off a tablet's key, and the digest keeps each key small however long the id sent.
std::string staff_pin_key(std::string_view staff_id) { return "staff:" + sha256_hex(staff_id); }

std::expected<void, ApiError> verify_staff_pin(const PinCheck& check, std::string_view staff_id,
                                               std::string_view pin) {
  // The try is reserved before anything is read or verified, so parallel guesses for one
  // person cannot exceed the limit. Dropped on an early return, it counts nothing.
  auto attempt = check.attempts.begin(staff_pin_key(staff_id), check.now_ms);
  if (!attempt) return std::unexpected(ApiError(attempt.error()));
  KELPO_TRY_ASSIGN(auto connection, check.store.acquire());
  KELPO_TRY_ASSIGN(auto hash, store::staff::pin_hash(connection, staff_id));
  const bool member = hash.has_value();
  KELPO_TRY_ASSIGN(const bool verified,
                   check.hasher.verify(std::string(pin), member ? *hash : decoy_pin_hash()));
  if (!member || !verified) {
    attempt->failed();
    return std::unexpected(ApiError(401, "invalid_pin", "Wrong PIN"));
  }
  attempt->succeeded();
  return {};
}

std::expected<core::Staff, ApiError> check_manager_pin(const PinCheck& check, std::string_view key,
                                                       std::string_view pin,
                                                       const OnLockout& on_lockout) {
  auto attempt = check.attempts.begin(key, check.now_ms, core::PinAttempts::Locks::escalating);
  if (!attempt) return std::unexpected(ApiError(attempt.error()));
  std::vector<core::Staff> candidates;
  std::vector<std::string> hashes;
  {
    // Given back before the hashing and the lockout's write: a lockout commits, and no commit
    // may wait while this thread holds a read connection.
    KELPO_TRY_ASSIGN(auto connection, check.store.acquire());
    KELPO_TRY_ASSIGN(auto members, store::staff::list_staff(connection));
    for (core::Staff& member : members) {
      if (!member.active) continue;
      if (member.role != core::Role::Owner && member.role != core::Role::Manager) continue;
      KELPO_TRY_ASSIGN(auto hash, store::staff::pin_hash(connection, member.id));
      if (!hash) continue;
      hashes.push_back(std::move(*hash));
      candidates.push_back(std::move(member));
    }
  }
  // One job for the whole list, so one approval takes one place in the hashing queue.
  KELPO_TRY_ASSIGN(const auto match, check.hasher.first_match(std::string(pin), std::move(hashes)));
  if (match) {
    attempt->succeeded();
    return std::move(candidates[*match]);
  }
  if (const auto lockout = attempt->failed(); lockout && on_lockout) on_lockout(*lockout);
  return std::unexpected(ApiError(401, "invalid_pin", "That isn't a manager's PIN"));
}

}  // namespace kelpo::hub::staff_auth
