#include <string>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/json_body.hpp"
#include "hub/routes/staff_routes.hpp"
#include "hub/staff_records.hpp"
#include "hub/token.hpp"
#include "store/audit.hpp"
#include "store/overrides.hpp"
#include "store/staff.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
using staff_auth::StaffAuth;

// POST /overrides: the approver types their own PIN on the requester's device; the grant is a
// one-time token for one permission and the signed-in requester.
Response request_override(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  auto body = read_json_body<OverrideRequest>(request);
  if (!body) return body.error();
  if (auto verified = staff_auth::verify_staff_pin(auth, body->approver_id, body->pin); !verified) {
    return verified.error();
  }
  auto approver = store::staff::get_staff(auth.store, body->approver_id);
  if (!approver) return ApiError::internal(approver.error().text());
  if (!*approver) return error::internal_error();  // archived since the PIN check
  // The approver's role alone counts: a work area does not make a cashier an approver.
  if (!core::role_allows((*approver)->role, body->permission)) {
    return ApiError(403, "approver_lacks_permission", "This person can't approve that action");
  }

  const std::string token = new_token();
  const std::int64_t expires_at = auth.clock.now_ms() + store::audit::kOverrideLifetimeMs;
  auto tx = auth.store.begin();
  if (!tx) return ApiError::internal(tx.error().text());
  auto granted = store::audit::create_override(*tx, auth::hash_token(token), body->permission,
                                               (*approver)->id, me->staff.id, expires_at);
  if (!granted) return ApiError::internal(granted.error().text());
  Json details = Json::object();
  details["permission"] = core::to_text(body->permission);
  details["reason"] = body->reason ? Json(*body->reason) : Json(nullptr);
  auto audited = store::audit::record(*tx,
                                      {.action = "override.granted",
                                       .staff_id = me->staff.id,
                                       .approved_by = (*approver)->id,
                                       .details = std::move(details)},
                                      auth.clock.now_ms());
  if (!audited) return ApiError::internal(audited.error().text());
  if (auto committed = tx->commit(); !committed) {
    return ApiError::internal(store::StoreError(committed.error()).text());
  }
  const OverrideGrant grant{token, expires_at, (*approver)->id, (*approver)->name};
  return Response::json(201, core::json::write(grant));
}

}  // namespace

void add_overrides(RouteTable& table, StaffAuthPtr auth) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/overrides",
      .idempotency = Idempotency::exempt,  // the answer carries a one-time token
      .handler = staff_handler(auth, &request_override),
      .operation =
          Operation{
              .id = "requestOverride",
              .tag = "audit",
              .summary =
                  "A manager approves one action the signed-in staff member's role can't do.",
              .request_body = body(ref<OverrideRequest>()),
              .responses =
                  {response(201, {}, json(ref<OverrideGrant>())),
                   error_response(401, "`invalid_pin`"),
                   error_response(403, "`approver_lacks_permission`"),
                   error_response(429, "`too_many_attempts`"),
                   error_response(
                       503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`")},
          },
  });
}

}  // namespace kelpo::hub::routes
