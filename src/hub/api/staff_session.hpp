#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/staff/permissions.hpp"
#include "core/staff/records.hpp"
#include "hub/api/http.hpp"
#include "hub/api_error/api_error.hpp"

namespace kelpo::store {
class ReadView;
}
namespace kelpo::store::db {
class Connection;
class WriteTransaction;
}  // namespace kelpo::store::db

// Who is signed in and whether they may act: what every route sees of the staff member behind a
// request. The PIN checks and their lockout are apart, in hub/api/staff_auth.hpp, so that only
// the routes that check a PIN see them.
namespace kelpo::hub::staff_auth {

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
                                                            store::ReadView store,
                                                            std::int64_t now_ms);
// The same, read on a read connection the caller holds (the request's own).
std::expected<CurrentStaff, ApiError> extract_staff_session(const Request& request,
                                                            store::db::Connection& connection,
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

}  // namespace kelpo::hub::staff_auth
