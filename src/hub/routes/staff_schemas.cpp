#include "hub/routes/staff_schemas.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/json/schema.hpp"
#include "core/permissions.hpp"
#include "core/records/staff_json.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
using openapi::SchemaList;

Json typed(std::string_view type, std::string_view format = {}, bool nullable = false,
           std::string_view description = {}) {
  Json p = Json::document_object();
  if (nullable) {
    p["type"] = Json::array({Json(type), Json("null")});
  } else {
    p["type"] = Json(type);
  }
  if (!format.empty()) p["format"] = Json(format);
  if (!description.empty()) p["description"] = Json(description);
  return p;
}

Json ref(std::string_view name) { return core::json::schema_ref(name); }

Json array_of(Json items) {
  Json a = Json::document_object();
  a["type"] = "array";
  a["items"] = std::move(items);
  return a;
}

// An object schema: `required` in the order given, properties sorted by name.
Json object(std::initializer_list<std::string_view> required,
            std::initializer_list<std::pair<std::string_view, Json>> properties) {
  Json schema = Json::document_object();
  schema["type"] = "object";
  Json names = Json::array();
  for (auto name : required) names.push_back(name);
  if (!names.as_array().empty()) schema["required"] = std::move(names);
  core::json::Object props;
  for (const auto& [name, value] : properties) props.set(std::string(name), value);
  schema["properties"] = Json(std::move(props));
  return schema;
}

Json staff_schema() {
  return object(
      {"id", "name", "role", "active", "createdAt", "updatedAt"},
      {{"id", typed("string")},
       {"name", typed("string")},
       {"role", ref("Role")},
       {"active", typed("boolean")},
       {"stationId", typed("string", {}, true, "Work area (station) this person works in.")},
       {"stationName", typed("string", {}, true)},
       {"createdAt", typed("integer", "int64")},
       {"updatedAt", typed("integer", "int64")}});
}

Json staff_tile_schema() {
  return object({"id", "name", "role"},
                {{"id", typed("string")},
                 {"name", typed("string")},
                 {"role", ref("Role")},
                 {"pinLength", typed("integer", "int32", true,
                                     "Number of PIN digits, when known; the lock screen shows that "
                                     "many dots.")}});
}

Json new_session_schema() {
  return object({"token", "expiresAt", "staff", "permissions"},
                {{"token", typed("string", {}, false, "Send as `X-Staff-Session` from now on.")},
                 {"expiresAt", typed("integer", "int64")},
                 {"staff", ref("Staff")},
                 {"permissions", array_of(ref("Permission"))}});
}

Json session_info_schema() {
  return object({"staff", "permissions"},
                {{"staff", ref("Staff")}, {"permissions", array_of(ref("Permission"))}});
}

Json override_grant_schema() {
  return object(
      {"overrideToken", "expiresAt", "approverId", "approverName"},
      {{"overrideToken",
        typed("string", {}, false, "Send as `X-Override-Token` with the action. Single use.")},
       {"expiresAt", typed("integer", "int64")},
       {"approverId", typed("string")},
       {"approverName", typed("string")}});
}

Json audit_entry_schema() {
  return object({"id", "action", "details", "createdAt"},
                {{"id", typed("string")},
                 {"action", typed("string")},
                 {"staffId", typed("string", {}, true)},
                 {"staffName", typed("string", {}, true)},
                 {"approvedBy", typed("string", {}, true,
                                      "The manager who approved it with their PIN, if an override "
                                      "was used.")},
                 {"approverName", typed("string", {}, true)},
                 {"entity", typed("string", {}, true)},
                 {"entityId", typed("string", {}, true)},
                 {"details", Json::document_object()},
                 {"createdAt", typed("integer", "int64")}});
}

void brings_role(SchemaList& out) { out.emplace_back("Role", core::json::schema<core::Role>()); }
void brings_staff(SchemaList& out) {
  out.emplace_back("Staff", staff_schema());
  brings_role(out);
}
void brings_staff_and_permission(SchemaList& out) {
  brings_staff(out);
  out.emplace_back("Permission", core::json::schema<core::Permission>());
}

}  // namespace

Json permissions_json(const core::Grantee& who) {
  Json list = Json::array();
  for (core::Permission p : core::permissions_of(who)) list.push_back(core::to_text(p));
  return list;
}

openapi::Component role_component() { return {"Role", &core::json::schema<core::Role>, nullptr}; }
openapi::Component permission_component() {
  return {"Permission", &core::json::schema<core::Permission>, nullptr};
}
openapi::Component staff_component() { return {"Staff", &staff_schema, &brings_role}; }
openapi::Component staff_tile_component() {
  return {"StaffTile", &staff_tile_schema, &brings_role};
}
openapi::Component new_session_component() {
  return {"NewSession", &new_session_schema, &brings_staff_and_permission};
}
openapi::Component session_info_component() {
  return {"SessionInfo", &session_info_schema, &brings_staff_and_permission};
}
openapi::Component override_grant_component() {
  return {"OverrideGrant", &override_grant_schema, nullptr};
}
openapi::Component audit_entry_component() { return {"AuditEntry", &audit_entry_schema, nullptr}; }

Json audit_entry_json(const store::audit::AuditEntry& e) {
  auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json out = Json::document_object();
  out["id"] = e.id;
  out["action"] = e.action;
  out["staffId"] = text(e.staff_id);
  out["staffName"] = text(e.staff_name);
  out["approvedBy"] = text(e.approved_by);
  out["approverName"] = text(e.approver_name);
  out["entity"] = text(e.entity);
  out["entityId"] = text(e.entity_id);
  out["details"] = e.details;
  out["createdAt"] = e.created_at;
  return out;
}

}  // namespace kelpo::hub::routes
