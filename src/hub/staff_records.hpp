#pragma once

#include <optional>
#include <string>

#include "core/json/patch.hpp"
#include "core/json/record.hpp"
#include "core/permissions.hpp"
#include "core/records/staff.hpp"
#include "core/records/staff_json.hpp"

// Request bodies of the session, staff and override routes.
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
      "ScreenSession", field("stationId", &ScreenSession::station_id).tail_ok());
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
          .doc("The manager approving (they enter their own PIN on this device)."),
      field("pin", &OverrideRequest::pin),
      field("permission", &OverrideRequest::permission).doc("The one action being approved."),
      field("reason", &OverrideRequest::reason));
}

// PATCH /staff/{id}: absent members stay; `stationId` null clears the work area.
struct StaffPatchBody {
  std::optional<std::string> name;
  std::optional<core::Role> role;
  std::optional<std::string> pin;
  std::optional<bool> active;
  core::json::Patch<std::string> station_id;
};

constexpr auto describe(core::json::For<StaffPatchBody>) {
  using core::json::field;
  return core::json::record<StaffPatchBody>(
      "StaffPatch",  //
      field("name", &StaffPatchBody::name).tail_ok(),
      field("role", &StaffPatchBody::role).tail_ok(), field("pin", &StaffPatchBody::pin).tail_ok(),
      field("active", &StaffPatchBody::active).tail_ok(),
      field("stationId", &StaffPatchBody::station_id)
          .doc("Set to null to clear the work area; omit to leave unchanged."));
}

}  // namespace kelpo::hub
