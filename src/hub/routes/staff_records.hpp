#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/staff/permissions.hpp"
#include "core/staff/records.hpp"

// Request bodies and answers of the session and override routes.
namespace kelpo::hub {

// POST /sessions.
struct SignIn {
  std::string staff_id;
  std::string pin;
};

constexpr auto describe(core::json::For<SignIn>) {
  using core::json::field;
  return core::json::record<SignIn>("SignIn", field("staffId", &SignIn::staff_id),
                                    field("pin", &SignIn::pin));
}

// POST /sessions/screen: the work area a window shows; none means every area.
struct ScreenSession {
  std::optional<std::string> station_id;
};

constexpr auto describe(core::json::For<ScreenSession>) {
  using core::json::field;
  return core::json::record<ScreenSession>(
      "ScreenSession", field("stationId", &ScreenSession::station_id)
                           .tail_ok()
                           .doc("The work area the window shows; `null` for every area."));
}

// POST /overrides.
struct OverrideRequest {
  std::string approver_id;
  std::string pin;
  core::Permission permission = core::Permission::take_orders;
  std::optional<std::string> reason;
};

constexpr auto describe(core::json::For<OverrideRequest>) {
  using core::json::field;
  return core::json::record<OverrideRequest>(
      "OverrideRequest",
      field("approverId", &OverrideRequest::approver_id)
          .doc("The manager approving, who enters their own PIN on this device."),
      field("pin", &OverrideRequest::pin), field("permission", &OverrideRequest::permission),
      field("reason", &OverrideRequest::reason));
}

// One person on the lock screen. `pin_length` is none until the length of their PIN is known
// (it is recorded at their next successful sign-in).
struct StaffTile {
  std::string id;
  std::string name;
  core::Role role = core::Role::None;
  std::optional<std::int64_t> pin_length;
};

constexpr auto describe(core::json::For<StaffTile>) {
  using core::json::field;
  return core::json::record<StaffTile>(
             "StaffTile", field("id", &StaffTile::id), field("name", &StaffTile::name),
             field("role", &StaffTile::role),
             field("pinLength", &StaffTile::pin_length)
                 .doc("How many digits their PIN has (4\u20136), so the keypad shows exactly that\n"
                      "many and signs in on the last one. `null` until known (PINs set\n"
                      "before this was recorded): show 6 and an OK key."))
      .doc("What the lock screen shows: who can sign in on this device.");
}

// The signed-in person and what they may do (GET /sessions/current).
struct SessionInfo {
  core::Staff staff;
  std::vector<core::Permission> permissions;
};

constexpr auto describe(core::json::For<SessionInfo>) {
  using core::json::field;
  return core::json::record<SessionInfo>("SessionInfo", field("staff", &SessionInfo::staff),
                                         field("permissions", &SessionInfo::permissions));
}

// A new session: its token is shown this once.
struct NewSession {
  std::string token;
  std::int64_t expires_at = 0;
  core::Staff staff;
  std::vector<core::Permission> permissions;
};

constexpr auto describe(core::json::For<NewSession>) {
  using core::json::field;
  return core::json::record<NewSession>(
      "NewSession",
      field("token", &NewSession::token).doc("Send as `X-Staff-Session` on later requests."),
      field("expiresAt", &NewSession::expires_at), field("staff", &NewSession::staff),
      field("permissions", &NewSession::permissions));
}

// A manager's one-time approval (POST /overrides): its token is shown this once.
struct OverrideGrant {
  std::string override_token;
  std::int64_t expires_at = 0;
  std::string approver_id;
  std::string approver_name;
};

constexpr auto describe(core::json::For<OverrideGrant>) {
  using core::json::field;
  return core::json::record<OverrideGrant>(
      "OverrideGrant",
      field("overrideToken", &OverrideGrant::override_token)
          .doc("Send as `X-Override-Token` with the action. Single use."),
      field("expiresAt", &OverrideGrant::expires_at),
      field("approverId", &OverrideGrant::approver_id),
      field("approverName", &OverrideGrant::approver_name));
}

}  // namespace kelpo::hub
