#include "store/staff/overrides.hpp"

#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/try.hpp"

namespace kelpo::store::audit {
namespace {

// What the audit row of a manager's override carries.
struct OverrideGranted {
  std::string permission;
  std::optional<std::string> reason;
};
constexpr auto describe(core::json::For<OverrideGranted>) {
  using core::json::field;
  return core::json::record<OverrideGranted>("OverrideGranted",
                                             field("permission", &OverrideGranted::permission),
                                             field("reason", &OverrideGranted::reason));
}

}  // namespace

StoreResult<void> create_override(db::WriteTransaction& connection, std::string_view token_hash,
                                  core::Permission permission, std::string_view approver_id,
                                  std::string_view requester_id,
                                  std::optional<std::string_view> reason, std::int64_t expires_at,
                                  std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("INSERT INTO override_token"
                       " (token_hash, permission, approver_id, requested_by, expires_at)"
                       " VALUES (?, ?, ?, ?, ?)",
                       token_hash, core::to_text(permission), approver_id, requester_id, expires_at)
                .execute());
  const OverrideGranted details{
      .permission = std::string(core::to_text(permission)),
      .reason = reason ? std::optional<std::string>(*reason) : std::nullopt};
  KELPO_TRY(record(connection,
                   {.action = "override.granted",
                    .staff_id = requester_id,
                    .approved_by = approver_id,
                    .details = core::json::to_json(details)},
                   now_ms));
  return {};
}

StoreResult<std::optional<std::string>> use_override(db::WriteTransaction& connection,
                                                     std::string_view token_hash,
                                                     core::Permission permission,
                                                     std::string_view requester_id,
                                                     std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto approver,
                   connection
                       .query("UPDATE override_token SET used_at = ?1"
                              " WHERE token_hash = ?2 AND permission = ?3 AND requested_by = ?4"
                              " AND used_at IS NULL AND expires_at > ?1"
                              " RETURNING approver_id",
                              now_ms, token_hash, core::to_text(permission), requester_id)
                       .fetch_optional_scalar<std::string>());
  return approver;
}

}  // namespace kelpo::store::audit
