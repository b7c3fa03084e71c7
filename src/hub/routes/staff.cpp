#include <string>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "core/rules/staff_rules.hpp"
#include "hub/error_map.hpp"
#include "hub/json_body.hpp"
#include "hub/routes/staff_routes.hpp"
#include "hub/staff_errors.hpp"
#include "hub/staff_records.hpp"
#include "store/audit.hpp"
#include "store/staff.hpp"
#include "store/staff_changes.hpp"

namespace kelpo::hub::routes {
namespace {

using core::Permission;
using core::json::Json;
using staff_auth::CurrentStaff;
using staff_auth::StaffAuth;

store::staff::Actor actor_of(const CurrentStaff& me) { return {me.staff.id, me.staff.role}; }

// Checks the name and PIN of a patch and gives the change the store applies, or every failure.
core::Validated<store::staff::StaffChange> validate_change(core::StaffPatch body) {
  auto checked = core::staff::validate_staff_patch(std::move(body));
  if (!checked) return std::unexpected(std::move(checked.error()));
  store::staff::StaffChange change{checked->name, checked->role, checked->pin, checked->active};
  if (checked->station_id.is_null()) change.station_id = std::optional<std::string>();
  if (checked->station_id.has_value()) change.station_id = checked->station_id.value();
  return change;
}

Response staff_answer(std::uint16_t status, const core::Staff& member) {
  return Response::json(status, core::json::write(member));
}

// Writes the staff change's audit row in its transaction and commits both.
std::optional<ApiError> audit_and_commit(store::db::Transaction& tx, StaffAuth& auth,
                                         const CurrentStaff& me, std::string_view action,
                                         std::string_view member_id, Json details) {
  auto audited = store::audit::record(tx,
                                      {.action = action,
                                       .staff_id = me.staff.id,
                                       .entity = "staff",
                                       .entity_id = member_id,
                                       .details = std::move(details)},
                                      auth.clock.now_ms());
  if (!audited) return ApiError::internal(audited.error().text());
  if (auto committed = tx.commit(); !committed) {
    return ApiError::internal(store::StoreError(committed.error()).text());
  }
  return std::nullopt;
}

Response list_staff(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  if (auto ok = staff_auth::require_permission(*me, Permission::manage_staff); !ok) {
    return ok.error();
  }
  auto members = store::staff::list_staff(auth.store);
  if (!members) return ApiError::internal(members.error().text());
  return Response::json(200, core::json::write(*members));
}

Response create_staff(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  auto body = read_json_body<core::NewStaffInput>(request);
  if (!body) return body.error();
  if (auto ok = staff_auth::require_permission(*me, Permission::manage_staff); !ok) {
    return ok.error();
  }
  auto input = core::staff::validate_new_staff(std::move(*body));
  if (!input) return ApiError::validation(input.error());
  if (input->role == core::Role::Owner && me->staff.role != core::Role::Owner) {
    return error::map_staff_error(store::staff::StaffError::Kind::owner_only);
  }
  auto hash = auth.hasher->hash(input->pin);
  if (!hash) return error::map_hashing_refusal(hash.error());

  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  auto created = store::staff::create_staff(*tx, *input, *hash, actor_of(*me), auth.clock.now_ms());
  if (!created) return error::map_staff_error(created.error());
  Json details = Json::object();
  details["name"] = created->name;
  details["role"] = core::to_text(created->role);
  if (auto failed = audit_and_commit(*tx, auth, *me, "staff.created", created->id, details)) {
    return *failed;
  }
  return staff_answer(201, *created);
}

Response update_staff(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  const std::string id(request.path_param("id"));
  auto body = read_json_body<core::StaffPatch>(request);
  if (!body) return body.error();
  if (auto ok = staff_auth::require_permission(*me, Permission::manage_staff); !ok) {
    return ok.error();
  }
  auto patch = validate_change(std::move(*body));
  if (!patch) return ApiError::validation(patch.error());

  // A first look refuses early, before the costly PIN hashing; the store judges the rules again
  // on the member as it stands inside the transaction.
  auto member = store::staff::get_staff(auth.store, id);
  if (!member) return ApiError::internal(member.error().text());
  if (!*member) return error::map_staff_error(store::staff::StaffError::Kind::not_found);
  if (auto refused = store::staff::judge_update(**member, *patch, actor_of(*me))) {
    return error::map_staff_error(*refused);
  }
  std::optional<std::string> hash;
  if (patch->pin) {
    auto hashed = auth.hasher->hash(*patch->pin);
    if (!hashed) return error::map_hashing_refusal(hashed.error());
    hash = std::move(*hashed);
  }

  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  std::optional<std::string_view> hash_view;
  if (hash) hash_view = *hash;
  auto updated =
      store::staff::update_staff(*tx, id, *patch, hash_view, actor_of(*me), auth.clock.now_ms());
  if (!updated) return error::map_staff_error(updated.error());
  auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json details = Json::object();
  details["active"] = patch->active ? Json(*patch->active) : Json(nullptr);
  details["area"] = text(updated->station_name);
  details["name"] = text(patch->name);
  details["pinChanged"] = patch->pin.has_value();
  details["role"] = patch->role ? Json(core::to_text(*patch->role)) : Json(nullptr);
  if (auto failed = audit_and_commit(*tx, auth, *me, "staff.updated", updated->id, details)) {
    return *failed;
  }
  return staff_answer(200, *updated);
}

Response archive_staff(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  const std::string id(request.path_param("id"));
  if (auto ok = staff_auth::require_permission(*me, Permission::manage_staff); !ok) {
    return ok.error();
  }
  if (id == me->staff.id)
    return error::map_staff_error(store::staff::StaffError::Kind::self_remove);
  auto member = store::staff::get_staff(auth.store, id);
  if (!member) return ApiError::internal(member.error().text());
  if (!*member) return error::map_staff_error(store::staff::StaffError::Kind::not_found);
  if (auto refused = store::staff::judge_archive(**member, actor_of(*me))) {
    return error::map_staff_error(*refused);
  }
  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  auto archived = store::staff::archive_staff(*tx, id, actor_of(*me), auth.clock.now_ms());
  if (!archived) return error::map_staff_error(archived.error());
  Json details = Json::object();
  details["name"] = archived->name;
  if (auto failed = audit_and_commit(*tx, auth, *me, "staff.archived", id, details)) {
    return *failed;
  }
  return Response::empty(204);
}

}  // namespace

void add_staff(RouteTable& table, StaffAuthPtr auth) {
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/staff",
      .handler = staff_handler(auth, &list_staff),
      .operation =
          Operation{
              .id = "listStaff",
              .tag = "staff",
              .responses = {response(200, {}, json(array_of<core::Staff>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/staff",
      .handler = staff_handler(auth, &create_staff),
      .operation =
          Operation{
              .id = "createStaff",
              .tag = "staff",
              .request_body = body(ref<core::NewStaffInput>()),
              .responses =
                  {response(201, {}, json(ref<core::Staff>())), error_response(403),
                   error_response(422),
                   error_response(
                       503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`")},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/staff/{id}",
      .handler = staff_handler(auth, &update_staff),
      .operation =
          Operation{
              .id = "updateStaff",
              .tag = "staff",
              .request_body = body(ref<core::StaffPatch>()),
              .responses =
                  {response(200, {}, json(ref<core::Staff>())), error_response(403),
                   error_response(404), error_response(409, "`last_owner`"), error_response(422),
                   error_response(
                       503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`")},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/staff/{id}",
      .handler = staff_handler(auth, &archive_staff),
      .operation =
          Operation{
              .id = "archiveStaff",
              .tag = "staff",
              .responses = {response(204), error_response(403), error_response(404),
                            error_response(409, "`last_owner`")},
          },
  });
}

}  // namespace kelpo::hub::routes
