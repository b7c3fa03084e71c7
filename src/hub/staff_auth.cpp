#include "hub/staff_auth.hpp"

#include <vector>

#include "core/phc_string.hpp"
#include "core/pin.hpp"
#include "hub/current_device.hpp"
#include "hub/error_map.hpp"
#include "hub/token.hpp"
#include "store/audit.hpp"
#include "store/overrides.hpp"
#include "store/staff.hpp"
#include "store/staff_sessions.hpp"

namespace kelpo::hub::staff_auth {
namespace {

using core::json::Json;

ApiError session_required() {
  return ApiError(401, "staff_session_required", "Sign in with your PIN first");
}

// The wrong-PIN key of a staff member. Ids come from request bodies as any text: a key space of
// their own keeps an id shaped like "device:..." off a tablet's key, and the digest keeps each
// key small however long the id sent.
std::string staff_pin_key(std::string_view staff_id) { return "staff:" + sha256_hex(staff_id); }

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
                                                            StaffAuth& auth) {
  auto token = token_header(request, "x-staff-session");
  if (!token) return std::unexpected(session_required());
  auto found = store::staff::by_session_token(auth.store, auth::hash_token(*token),
                                              request_device_id(request), auth.clock.now_ms());
  if (!found) return std::unexpected(ApiError::internal(found.error().text()));
  if (!*found) return std::unexpected(session_required());
  return CurrentStaff{std::move((*found)->staff), (*found)->screen_only};
}

std::expected<void, ApiError> require_permission(const CurrentStaff& who,
                                                 core::Permission permission) {
  if (core::allows(who.grantee(), permission)) return {};
  Json details = Json::object();
  details["permission"] = core::to_text(permission);
  return std::unexpected(
      ApiError(403, "forbidden", "Your role doesn't allow this").with_details(std::move(details)));
}

std::expected<std::optional<std::string>, ApiError> require_permission_or_override(
    const CurrentStaff& who, const Request& request, core::Permission permission,
    store::db::Connection& tx, std::int64_t now_ms) {
  if (core::allows(who.grantee(), permission)) return std::optional<std::string>();
  if (auto token = token_header(request, "x-override-token")) {
    auto approver =
        store::audit::use_override(tx, auth::hash_token(*token), permission, who.staff.id, now_ms);
    if (!approver) return std::unexpected(ApiError::internal(approver.error().text()));
    if (*approver) return std::move(*approver);
  }
  Json details = Json::object();
  details["overridable"] = true;
  details["permission"] = core::to_text(permission);
  return std::unexpected(
      ApiError(403, "forbidden",
               "Your role doesn't allow this. A manager can approve it with their PIN.")
          .with_details(std::move(details)));
}

std::expected<void, ApiError> record_audit(store::db::Connection& tx, const CurrentStaff& who,
                                           std::string_view action,
                                           std::optional<std::string_view> approved_by,
                                           std::optional<std::string_view> entity,
                                           std::optional<std::string_view> entity_id,
                                           core::json::Json details, std::int64_t now_ms) {
  auto written = store::audit::record(tx,
                                      {.action = action,
                                       .staff_id = who.staff.id,
                                       .approved_by = approved_by,
                                       .entity = entity,
                                       .entity_id = entity_id,
                                       .details = std::move(details)},
                                      now_ms);
  if (!written) return std::unexpected(ApiError::internal(written.error().text()));
  return {};
}

ApiError too_many_attempts(std::int64_t retry_after_ms) {
  Json details = Json::object();
  details["retryAfterMs"] = retry_after_ms;
  return ApiError(429, "too_many_attempts", "Too many wrong PINs. Wait a moment and try again.")
      .with_details(std::move(details));
}

std::expected<void, ApiError> verify_staff_pin(StaffAuth& auth, std::string_view staff_id,
                                               std::string_view pin) {
  // The try is reserved before anything is read or verified, so parallel guesses for one
  // person cannot exceed the limit. Dropped on an early return, it counts nothing.
  auto attempt = auth.pins.begin(staff_pin_key(staff_id), auth.clock.now_ms());
  if (!attempt) return std::unexpected(too_many_attempts(attempt.error().retry_after_ms));
  auto hash = store::staff::pin_hash(auth.store, staff_id);
  if (!hash) return std::unexpected(ApiError::internal(hash.error().text()));
  const bool member = hash->has_value();
  auto verified = auth.hasher->verify(std::string(pin), member ? **hash : decoy_pin_hash());
  if (!verified) return std::unexpected(error::map_hashing_refusal(verified.error()));
  if (!member || !*verified) {
    attempt->failed();
    return std::unexpected(ApiError(401, "invalid_pin", "Wrong PIN"));
  }
  attempt->succeeded();
  return {};
}

std::expected<core::Staff, ApiError> check_manager_pin(StaffAuth& auth, std::string_view key,
                                                       std::string_view pin) {
  auto attempt = auth.pins.begin(key, auth.clock.now_ms());
  if (!attempt) return std::unexpected(too_many_attempts(attempt.error().retry_after_ms));
  auto members = store::staff::list_staff(auth.store);
  if (!members) return std::unexpected(ApiError::internal(members.error().text()));
  std::vector<core::Staff> candidates;
  std::vector<std::string> hashes;
  for (core::Staff& member : *members) {
    if (!member.active) continue;
    if (member.role != core::Role::Owner && member.role != core::Role::Manager) continue;
    auto hash = store::staff::pin_hash(auth.store, member.id);
    if (!hash) return std::unexpected(ApiError::internal(hash.error().text()));
    if (!*hash) continue;
    hashes.push_back(std::move(**hash));
    candidates.push_back(std::move(member));
  }
  // One job for the whole list, so one approval takes one place in the hashing queue.
  auto match = auth.hasher->first_match(std::string(pin), std::move(hashes));
  if (!match) return std::unexpected(error::map_hashing_refusal(match.error()));
  if (*match) {
    attempt->succeeded();
    return std::move(candidates[**match]);
  }
  attempt->failed();
  return std::unexpected(ApiError(401, "invalid_pin", "That isn't a manager's PIN"));
}

}  // namespace kelpo::hub::staff_auth
