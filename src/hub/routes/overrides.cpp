#include "hub/routes/overrides.hpp"

#include <string>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/api/staff_auth.hpp"
#include "hub/api/token.hpp"
#include "hub/routes/staff_records.hpp"
#include "store/audit.hpp"
#include "store/staff/overrides.hpp"
#include "store/staff/staff.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

// POST /overrides: the approver types their own PIN on the requester's device; the grant is a
// one-time token for one permission and the signed-in requester.
Result request_override(Context& ctx, OverrideRequest body) {
  const auto& me = ctx.staff();
  KELPO_TRY(staff_auth::verify_staff_pin(ctx.pin_check(), body.approver_id, body.pin));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto approver, store::staff::get_staff(*db, body.approver_id));
  if (!approver) return std::unexpected(error::internal_error());  // archived since the PIN check
  // The approver's role alone counts: a work area does not make a cashier an approver.
  if (!core::role_allows(approver->role, body.permission)) {
    return std::unexpected(
        ApiError(403, "approver_lacks_permission", "This person can't approve that action"));
  }

  const std::string token = new_token();
  const std::int64_t expires_at = ctx.now_ms() + store::audit::kOverrideLifetimeMs;
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  std::optional<std::string_view> reason;
  if (body.reason) reason = *body.reason;
  KELPO_TRY(store::audit::create_override(*tx, auth::hash_token(token), body.permission,
                                          approver->id, me.staff.id, reason, expires_at,
                                          ctx.now_ms()));
  const OverrideGrant grant{token, expires_at, approver->id, approver->name};
  return Response::json(201, core::json::write(grant));
}

}  // namespace

void add_overrides(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/overrides",
      .access = staff(),
      .idempotency = Idempotency::exempt_secret_answer,  // a one-time token
      .handler = request_override,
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
