#include "hub/routes/sessions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/api/openapi/error_schemas.hpp"
#include "hub/api/staff_auth.hpp"
#include "hub/api/token.hpp"
#include "hub/routes/staff_records.hpp"
#include "store/staff/staff.hpp"
#include "store/staff/staff_sessions.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

NewSession new_session(std::string token, std::int64_t expires_at, const core::Staff& member,
                       const core::Grantee& who) {
  return {std::move(token), expires_at, member, core::permissions_of(who)};
}

Result staff_directory(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto members, store::staff::list_staff(*db));
  KELPO_TRY_ASSIGN(auto lengths, store::staff::pin_lengths(*db));
  std::vector<StaffTile> tiles;
  for (const auto& member : members) {
    if (!member.active) continue;
    auto length = lengths.find(member.id);
    tiles.push_back(
        {member.id, member.name, member.role,
         length == lengths.end() ? std::nullopt : std::optional<std::int64_t>(length->second)});
  }
  return Response::json(200, core::json::write(tiles));
}

Result sign_in(Context& ctx, SignIn body) {
  KELPO_TRY(staff_auth::verify_staff_pin(ctx.pin_check(), body.staff_id, body.pin));
  const std::int64_t now = ctx.now_ms();
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto member, store::staff::get_staff(*db, body.staff_id));
  if (!member) return std::unexpected(error::internal_error());  // archived since the PIN check

  const std::string token = new_token();
  const std::int64_t expires_at = now + store::staff::kSessionLifetimeMs;
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::staff::set_pin_length(*tx, body.staff_id, body.pin));
  KELPO_TRY(store::staff::insert_session(*tx, auth::hash_token(token), member->id, expires_at,
                                         {.device_id = ctx.device_id()}, now));
  const core::Grantee who{member->role, member->station_id.has_value()};
  return Response::json(201, core::json::write(new_session(token, expires_at, *member, who)));
}

Result open_screen_session(Context& ctx, ScreenSession body) {
  const auto& me = ctx.staff();
  const std::string token = new_token();
  const std::int64_t now = ctx.now_ms();
  const std::int64_t expires_at = now + store::staff::kSessionLifetimeMs;

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  std::optional<std::string_view> station;
  if (body.station_id) station = *body.station_id;
  KELPO_TRY(store::staff::insert_screen_session(*tx, auth::hash_token(token), me.staff.id,
                                                expires_at, ctx.device_id(), station, now));
  // The new session holds only the station screen, whatever the person's role.
  core::Grantee screen = me.grantee();
  screen.screen_only = true;
  return Response::json(201, core::json::write(new_session(token, expires_at, me.staff, screen)));
}

Result current_session(Context& ctx) {
  const auto& me = ctx.staff();
  const SessionInfo info{me.staff, core::permissions_of(me.grantee())};
  return Response::json(200, core::json::write(info));
}

Result sign_out(Context& ctx) {
  auto token = staff_auth::token_header(ctx.request(), "x-staff-session");
  if (!token) return Response::empty(204);
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::staff::revoke_session(*tx, auth::hash_token(*token), ctx.now_ms()));
  return Response::empty(204);
}

}  // namespace

void add_sessions(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/staff/directory",
      .access = device_only(),
      .handler = staff_directory,
      .operation =
          Operation{
              .id = "getStaffDirectory",
              .tag = "sessions",
              .summary = "Active staff for the lock screen (device token only, no staff session).",
              .responses = {response(200, {}, json(array_of<StaffTile>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/sessions",
      .access = device_only(),
      .idempotency = Idempotency::exempt_secret_answer,  // a new session token
      .handler = sign_in,
      .operation =
          Operation{
              .id = "signIn",
              .tag = "sessions",
              .summary =
                  "Signs a staff member in with their PIN. Five wrong PINs lock that person\n"
                  "out for a minute.",
              .request_body = body(ref<SignIn>()),
              .responses =
                  {response(201, {}, json(ref<NewSession>())), error_response(401, "`invalid_pin`"),
                   error_response(429, "`too_many_attempts`; `details.retryAfterMs`"),
                   error_response(
                       503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/sessions/screen",
      .access = staff(core::Permission::use_kitchen),
      .idempotency = Idempotency::exempt_secret_answer,  // a new session token
      .handler = open_screen_session,
      .operation =
          Operation{
              .id = "openScreenSession",
              .tag = "sessions",
              .summary =
                  "A session of its own for a work-area window (one monitor per area on the\n"
                  "same computer, docs/design/station-screens.md). The signed-in person must\n"
                  "be able to use area screens; the new session outlives the register being\n"
                  "locked, which revokes only the register's own session.",
              .request_body = body(ref<ScreenSession>()),
              .responses = {response(201, {}, json(ref<NewSession>())),
                            error_response(401, "`staff_session_required`"),
                            error_response(403, "`forbidden` without `use_kitchen`")},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/sessions/current",
      .access = staff(),
      .handler = current_session,
      .operation =
          Operation{
              .id = "getCurrentSession",
              .tag = "sessions",
              .summary = "The signed-in staff member and their permissions.",
              .responses = {response(200, {}, json(ref<SessionInfo>())),
                            error_response(401, "`staff_session_required`")},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/sessions/current",
      .access = staff_header(),
      .handler = sign_out,
      .operation =
          Operation{
              .id = "signOut",
              .tag = "sessions",
              .summary = "Signs out (locks the register).",
              .responses = {response(204)},
          },
  });
}

}  // namespace kelpo::hub::routes
