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

ApiError session_required() {
  return ApiError(401, "staff_session_required", "Sign in with your PIN first");
}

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

std::optional<std::string_view> token_header(const Request& request, std::string_view name) {
  auto value = request.headers.find(name);
  if (!value || value->empty()) return std::nullopt;
  for (char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return std::nullopt;
  }
  return value;
}

std::optional<std::string_view> request_device_id(const Request& request) {
  if (!request.device) return std::nullopt;
  return std::string_view(request.device->id);
}

std::expected<CurrentStaff, ApiError> extract_staff_session(const Request& request,
                                                            const store::Store& store,
                                                            std::int64_t now_ms) {
  auto token = token_header(request, "x-staff-session");
  if (!token) return std::unexpected(session_required());
  KELPO_TRY_ASSIGN(auto connection, store.acquire());
  KELPO_TRY_ASSIGN(auto found, store::staff::by_session_token(connection, auth::hash_token(*token),
                                                              request_device_id(request), now_ms));
  if (!found) return std::unexpected(session_required());
  return CurrentStaff{std::move(found->staff), found->screen_only};
}

std::expected<void, ApiError> require_permission(const CurrentStaff& who,
                                                 core::Permission permission) {
  if (core::allows(who.grantee(), permission)) return {};
  Json details = Json::object();
  details["permission"] = core::to_text(permission);
  return std::unexpected(
      ApiError(403, "forbidden", "Your role doesn't allow this").with_details(std::move(details)));
}

ApiError overridable_refusal(core::Permission permission) {
  Json details = Json::object();
  details["overridable"] = true;
  details["permission"] = core::to_text(permission);
  return ApiError(403, "forbidden",
                  "Your role doesn't allow this. A manager can approve it with their PIN.")
      .with_details(std::move(details));
}

std::expected<std::string, ApiError> spend_override(const CurrentStaff& who, std::string_view token,
                                                    core::Permission permission,
                                                    store::db::WriteTransaction& tx,
                                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto approver, store::audit::use_override(tx, auth::hash_token(token),
                                                             permission, who.staff.id, now_ms));
  if (!approver) return std::unexpected(overridable_refusal(permission));
  return std::move(*approver);
}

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
