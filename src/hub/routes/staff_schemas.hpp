#pragma once

#include "core/json/value.hpp"
#include "core/permissions.hpp"
#include "core/records/staff_member.hpp"
#include "hub/openapi/operation.hpp"
#include "store/audit.hpp"

// The answer records of the session, staff, override and audit routes: how each is written
// (members in declared order) and its component in the API document.
namespace kelpo::hub::routes {

core::json::Json permissions_json(const core::Grantee& who);

openapi::Component role_component();
openapi::Component permission_component();
openapi::Component staff_component();
openapi::Component staff_tile_component();
openapi::Component new_session_component();
openapi::Component session_info_component();
openapi::Component override_grant_component();
openapi::Component audit_entry_component();

core::json::Json audit_entry_json(const store::audit::AuditEntry& entry);

}  // namespace kelpo::hub::routes
