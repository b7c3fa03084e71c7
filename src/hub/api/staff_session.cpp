#include "hub/api/staff_session.hpp"

#include <utility>

#include "core/json/value.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"
#include "hub/errors/common.hpp"
#include "store/read_view.hpp"
#include "store/staff/overrides.hpp"
#include "store/staff/staff_sessions.hpp"
#include "store/try.hpp"

namespace kelpo::hub::staff_auth {
namespace {

using core::json::Json;

ApiError session_required() {
  return ApiError(401, "staff_session_required", "Sign in with your PIN first");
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
                                                            store::ReadView store,
                                                            std::int64_t now_ms) {
  if (!token_header(request, "x-staff-session")) return std::unexpected(session_required());
  KELPO_TRY_ASSIGN(auto connection, store.acquire());
  return extract_staff_session(request, connection.connection(), now_ms);
}

std::expected<CurrentStaff, ApiError> extract_staff_session(const Request& request,
                                                            store::db::Connection& connection,
                                                            std::int64_t now_ms) {
  auto token = token_header(request, "x-staff-session");
  if (!token) return std::unexpected(session_required());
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

}  // namespace kelpo::hub::staff_auth
