#include "hub/routes/health.hpp"
#include "hub/health_facts.hpp"

#include <string>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/api/context.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/errors/common.hpp"
#include "hub/routes/health_records.hpp"

namespace kelpo::hub::routes {

namespace {

using core::json::Json;

constexpr const char* kVersion = "0.1.4";

// The `Health` component: the record's own schema, with the example of a status, which a
// descriptor does not carry.
Json health_schema() {
  Json schema = core::json::schema<Health>();
  schema["properties"]["status"]["example"] = Json("ok");
  return schema;
}

openapi::Component health_component() { return {"Health", &health_schema, nullptr}; }

Result get_health(Context& ctx) {
  const ServerState& hub = ctx.hub();
  // Without a store there is no hub id to report, and a partial answer is never given.
  if (!hub.health_facts) return std::unexpected(error::internal_error());
  KELPO_TRY_ASSIGN(auto facts, hub.health_facts());
  Health health;
  health.version = kVersion;
  health.seq = facts.seq;
  health.hub_id = std::move(facts.hub_id);
  health.name = std::move(facts.name);
  health.fingerprint = hub.fingerprint;
  // A disk that refuses writes, lacks room for one or fails the reads above: the hub still
  // answers, and says why it cannot do all its work.
  auto fault = hub.storage_fault ? hub.storage_fault() : std::nullopt;
  if (!fault) fault = facts.unread;
  if (fault) {
    health.status = "degraded";
    health.reason = error::storage_refusal(*fault).code;
  }
  return Response::json(200, core::json::write(health));
}

}  // namespace

void add_health(RouteTable& table) {
  table.add(Route{
      .method = Method::get,
      .path = "/health",
      .access = public_route(),
      .needs_store = false,  // its facts come through their own seam
      .handler = get_health,
      .operation =
          openapi::Operation{
              .id = "getHealth",
              .tag = "system",
              .summary = "Liveness and version info. Public (no device token).",
              .responses = {openapi::response(
                                200, "The hub is up",
                                openapi::json(openapi::SchemaUse::ref(health_component()))),
                            openapi::error_response(500, "Database error")},
          },
  });
}

}  // namespace kelpo::hub::routes
