#include "hub/routes/staff.hpp"

#include <string>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "core/staff/pin_hasher.hpp"
#include "core/staff/rules.hpp"
#include "hub/errors/pins.hpp"
#include "hub/errors/staff.hpp"
#include "hub/routes/staff_records.hpp"
#include "store/staff/staff.hpp"
#include "store/staff/staff_changes.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
using staff_auth::CurrentStaff;
using store::staff::StaffError;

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

Result list_staff(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto members, store::staff::list_staff(*db));
  return Response::json(200, core::json::write(members));
}

Result create_staff(Context& ctx, core::NewStaffInput body) {
  const auto& me = ctx.staff();
  KELPO_TRY_ASSIGN(auto input, core::staff::validate_new_staff(std::move(body)));
  if (input.role == core::Role::Owner && me.staff.role != core::Role::Owner) {
    return std::unexpected(StaffError(StaffError::Kind::owner_only));
  }
  KELPO_TRY_ASSIGN(const std::string hash, ctx.pin_hasher().hash(input.pin));

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto created,
                   store::staff::create_staff(*tx, input, hash, actor_of(me), ctx.now_ms()));
  return staff_answer(201, created);
}

Result update_staff(Context& ctx, core::StaffPatch body) {
  const auto& me = ctx.staff();
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto patch, validate_change(std::move(body)));

  // A first look refuses early, before the costly PIN hashing; the store judges the rules again
  // on the member as it stands inside the transaction.
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto member, store::staff::get_staff(*db, id));
  if (!member) return std::unexpected(StaffError(StaffError::Kind::not_found));
  if (auto refused = store::staff::judge_update(*member, patch, actor_of(me))) {
    return std::unexpected(StaffError(*refused));
  }
  std::optional<std::string> hash;
  if (patch.pin) {
    KELPO_TRY_ASSIGN(hash, ctx.pin_hasher().hash(*patch.pin));
  }

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  std::optional<std::string_view> hash_view;
  if (hash) hash_view = *hash;
  KELPO_TRY_ASSIGN(auto updated, store::staff::update_staff(*tx, id, patch, hash_view, actor_of(me),
                                                            ctx.now_ms()));
  return staff_answer(200, updated);
}

Result archive_staff(Context& ctx) {
  const auto& me = ctx.staff();
  const std::string id(ctx.path_param("id"));
  if (id == me.staff.id) return std::unexpected(StaffError(StaffError::Kind::self_remove));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto member, store::staff::get_staff(*db, id));
  if (!member) return std::unexpected(StaffError(StaffError::Kind::not_found));
  if (auto refused = store::staff::judge_archive(*member, actor_of(me))) {
    return std::unexpected(StaffError(*refused));
  }
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::staff::archive_staff(*tx, id, actor_of(me), ctx.now_ms()));
  return Response::empty(204);
}

}  // namespace

void add_staff(RouteTable& table) {
  const Access managers = staff(core::Permission::manage_staff);  // no override offered
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/staff",
      .access = managers,
      .handler = list_staff,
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
      .access = managers,
      .handler = create_staff,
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
      .access = managers,
      .handler = update_staff,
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
      .access = managers,
      .handler = archive_staff,
      .operation =
          Operation{
              .id = "archiveStaff",
              .tag = "staff",
              .summary = "Removes a staff member (kept in history).",
              .responses = {response(204), error_response(403), error_response(404),
                            error_response(409, "`last_owner`")},
          },
  });
}

}  // namespace kelpo::hub::routes
