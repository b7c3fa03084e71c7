#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/json_body.hpp"
#include "hub/openapi/error_schemas.hpp"
#include "hub/routes/staff_routes.hpp"
#include "hub/staff_records.hpp"
#include "hub/token.hpp"
#include "store/audit.hpp"
#include "store/staff.hpp"
#include "store/staff_sessions.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
using staff_auth::StaffAuth;

NewSession new_session(std::string token, std::int64_t expires_at, const core::Staff& member,
                       const core::Grantee& who) {
  return {std::move(token), expires_at, member, core::permissions_of(who)};
}

std::optional<std::string> device_of(const Request& request) {
  auto id = staff_auth::request_device_id(request);
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

Response staff_directory(StaffAuth& auth) {
  auto members = store::staff::list_staff(auth.store);
  if (!members) return ApiError::internal(members.error().text());
  auto lengths = store::staff::pin_lengths(auth.store);
  if (!lengths) return ApiError::internal(lengths.error().text());
  std::vector<StaffTile> tiles;
  for (const auto& member : *members) {
    if (!member.active) continue;
    auto length = lengths->find(member.id);
    tiles.push_back(
        {member.id, member.name, member.role,
         length == lengths->end() ? std::nullopt : std::optional<std::int64_t>(length->second)});
  }
  return Response::json(200, core::json::write(tiles));
}

Response sign_in(Request& request, StaffAuth& auth) {
  auto body = read_json_body<SignIn>(request);
  if (!body) return body.error();
  if (auto verified = staff_auth::verify_staff_pin(auth, body->staff_id, body->pin); !verified) {
    return verified.error();
  }
  {
    auto conn = auth.store.acquire();
    if (!conn) return ApiError::internal(conn.error().text());
    auto recorded = store::staff::set_pin_length(conn->connection(), body->staff_id, body->pin);
    if (!recorded) return ApiError::internal(recorded.error().text());
  }
  const std::int64_t now = auth.clock.now_ms();
  auto member = store::staff::get_staff(auth.store, body->staff_id);
  if (!member) return ApiError::internal(member.error().text());
  if (!*member) return error::internal_error();  // archived since the PIN check

  const std::string token = new_token();
  const std::int64_t expires_at = now + store::staff::kSessionLifetimeMs;
  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  auto inserted = store::staff::insert_session(*tx, auth::hash_token(token), (*member)->id,
                                               expires_at, {.device_id = device_of(request)}, now);
  if (!inserted) return ApiError::internal(inserted.error().text());
  if (auto committed = tx->commit(); !committed) {
    return ApiError::internal(store::StoreError(committed.error()).text());
  }
  const core::Grantee who{(*member)->role, (*member)->station_id.has_value()};
  return Response::json(201, core::json::write(new_session(token, expires_at, **member, who)));
}

Response open_screen_session(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  auto body = read_json_body<ScreenSession>(request);
  if (!body) return body.error();
  if (auto allowed = staff_auth::require_permission(*me, core::Permission::use_kitchen); !allowed) {
    return allowed.error();
  }
  const std::string token = new_token();
  const std::int64_t now = auth.clock.now_ms();
  const std::int64_t expires_at = now + store::staff::kSessionLifetimeMs;

  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  auto inserted =
      store::staff::insert_session(*tx, auth::hash_token(token), me->staff.id, expires_at,
                                   {.device_id = device_of(request), .screen_only = true}, now);
  if (!inserted) return ApiError::internal(inserted.error().text());
  Json details = Json::object();
  details["stationId"] = body->station_id ? Json(*body->station_id) : Json(nullptr);
  std::optional<std::string_view> station;
  if (body->station_id) station = *body->station_id;
  auto audited = store::audit::record(*tx,
                                      {.action = "session.screen_opened",
                                       .staff_id = me->staff.id,
                                       .entity = "station",
                                       .entity_id = station,
                                       .details = std::move(details)},
                                      now);
  if (!audited) return ApiError::internal(audited.error().text());
  if (auto committed = tx->commit(); !committed) {
    return ApiError::internal(store::StoreError(committed.error()).text());
  }
  // The new session holds only the station screen, whatever the person's role.
  core::Grantee screen = me->grantee();
  screen.screen_only = true;
  return Response::json(201, core::json::write(new_session(token, expires_at, me->staff, screen)));
}

Response current_session(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  const SessionInfo info{me->staff, core::permissions_of(me->grantee())};
  return Response::json(200, core::json::write(info));
}

Response sign_out(Request& request, StaffAuth& auth) {
  auto token = staff_auth::token_header(request, "x-staff-session");
  if (!token) return Response::empty(204);
  auto revoked =
      store::staff::revoke_session(auth.store, auth::hash_token(*token), auth.clock.now_ms());
  if (!revoked) return ApiError::internal(revoked.error().text());
  return Response::empty(204);
}

}  // namespace

void add_sessions(RouteTable& table, StaffAuthPtr auth) {
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/staff/directory",
      .handler = staff_handler(auth, [](Request&, StaffAuth& a) { return staff_directory(a); }),
      .operation =
          Operation{
              .id = "getStaffDirectory",
              .tag = "sessions",
              .summary = "Active staff for the lock screen (device token only, no staff session).",
              .responses = {response(200, {}, json(array_of<StaffTile>()))},
              .security = Security::device,
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/sessions",
      .idempotency = Idempotency::exempt,  // the answer carries a new session token
      .handler = staff_handler(auth, &sign_in),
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
              .security = Security::device,
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/sessions/screen",
      .idempotency = Idempotency::exempt,  // the answer carries a new session token
      .handler = staff_handler(auth, &open_screen_session),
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
              .security = Security::both,
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/sessions/current",
      .handler = staff_handler(auth, &current_session),
      .operation =
          Operation{
              .id = "getCurrentSession",
              .tag = "sessions",
              .summary = "The signed-in staff member and their permissions.",
              .responses = {response(200, {}, json(ref<SessionInfo>())),
                            error_response(401, "`staff_session_required`")},
              .security = Security::both,
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/sessions/current",
      .handler = staff_handler(auth, &sign_out),
      .operation =
          Operation{
              .id = "signOut",
              .tag = "sessions",
              .summary = "Signs out (locks the register).",
              .responses = {response(204)},
              .security = Security::both,
          },
  });
}

}  // namespace kelpo::hub::routes
