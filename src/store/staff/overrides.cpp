#include "store/staff/overrides.hpp"

#include "store/audit.hpp"
#include "store/try.hpp"

namespace kelpo::store::audit {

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
  core::json::Json details = core::json::Json::object();
  details["permission"] = core::to_text(permission);
  details["reason"] = reason ? core::json::Json(*reason) : core::json::Json(nullptr);
  KELPO_TRY(record(connection,
                   {.action = "override.granted",
                    .staff_id = requester_id,
                    .approved_by = approver_id,
                    .details = std::move(details)},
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
