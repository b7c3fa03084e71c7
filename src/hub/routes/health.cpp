#include <string>

#include "core/json/write.hpp"
#include "hub/api/api_error.hpp"
#include "hub/api/context.hpp"
#include "hub/routes/health_records.hpp"
#include "hub/routes/routes.hpp"

namespace kelpo::hub::routes {

namespace {

using core::json::Json;

constexpr const char* kVersion = "0.1.4";

Json nullable_string(const char* description) {
  Json p = Json::document_object();
  p["type"] = Json::array({Json("string"), Json("null")});
  p["description"] = Json(description);
  return p;
}

Json typed(const char* type, const char* format = nullptr, const char* description = nullptr) {
  Json p = Json::document_object();
  p["type"] = Json(type);
  if (format != nullptr) p["format"] = Json(format);
  if (description != nullptr) p["description"] = Json(description);
  return p;
}

// The `Health` component. Written out here because it carries an example and an unsigned 32-bit
// member, which record schemas do not express.
Json health_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json("object");
  schema["required"] =
      Json::array({Json("status"), Json("version"), Json("api"), Json("seq"), Json("hubId")});
  Json properties = Json::object();
  Json api = typed("integer", "int32");
  api["minimum"] = Json(0);
  properties["api"] = std::move(api);
  properties["fingerprint"] =
      nullable_string("SHA-256 of the LAN TLS certificate; `None` when the hub is local-only.");
  properties["hubId"] =
      typed("string", nullptr, "This hub's stable id (also advertised over mDNS).");
  properties["name"] = nullable_string("The restaurant's name, once set up.");
  properties["seq"] = typed(
      "integer", "int64", "Latest event sequence number; lets clients see whether they're behind.");
  Json status = typed("string");
  status["example"] = Json("ok");
  properties["status"] = std::move(status);
  properties["version"] = typed("string");
  schema["properties"] = std::move(properties);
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
