#include "hub/api/openapi/document.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "hub/routes/health.hpp"
#include "hub/routes/openapi_json.hpp"
#include "hub/routes/setup.hpp"
#include "hub/state.hpp"

namespace kelpo::hub::openapi {
namespace {

using core::json::Json;

Json thing_schema() {
  Json s = Json::document_object();
  s["type"] = Json("object");
  return s;
}
void thing_brings(SchemaList& out) { out.emplace_back("Part", thing_schema()); }
Component thing() { return {"Thing", &thing_schema, &thing_brings}; }

Route documented(Method m, std::string path, Operation op, Access access = staff()) {
  return Route{.method = m,
               .path = std::move(path),
               .access = access,
               .handler = [](Context&) -> Result { return Response::empty(204); },
               .operation = std::move(op)};
}

// A protected POST the idempotency layer lets through without a key.
Route exempt(Method m, std::string path, Operation op) {
  Route route = documented(m, std::move(path), std::move(op));
  route.idempotency = Idempotency::exempt_changes_nothing;
  return route;
}

// A small route table in the shapes the real one uses.
std::vector<Route> sample_routes() {
  std::vector<Route> routes;
  RouteTable table;
  routes::add_health(table);
  routes::add_openapi_json(table);
  routes = table.routes();
  routes.push_back(documented(
      Method::post, "/orders/{id}/items/{item_id}/void",
      Operation{.id = "voidItem",
                .tag = "orders",
                .parameters = {override_token("Manager approval for `void_items`")},
                .request_body = body(SchemaUse::ref(thing())),
                .responses = {response(200, "", json(SchemaUse::ref(thing()))), error_response(422),
                              error_response(409, "`order_not_open`")}}));
  routes.push_back(
      documented(Method::patch, "/orders/{id}",
                 Operation{.id = "patchOrder", .tag = "orders", .responses = {response(204)}},
                 screen_or_staff()));
  routes.push_back(documented(
      Method::get, "/orders/{id}",
      Operation{.id = "getOrder",
                .tag = "orders",
                .summary = "One order.\nWith its lines.",
                .parameters = {query("limit", Json::document_object(), false, "At most")},
                .responses = {response(200, "", json(SchemaUse::array_of(thing())))}},
      device_only()));
  routes.push_back(
      exempt(Method::post, "/orders/quote",
             Operation{.id = "quoteOrder",
                       .tag = "orders",
                       .request_body = RequestBodyDoc{json(SchemaUse::ref(thing())), false, {}},
                       .responses = {response(200)}}));
  routes.push_back(
      documented(Method::get, "/areas", Operation{.id = "a", .tag = "floor", .responses = {}}));
  routes.push_back(
      documented(Method::get, "/audit", Operation{.id = "b", .tag = "audit", .responses = {}}));
  return routes;
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& m : object.as_object()) names.push_back(m.name);
  return names;
}

TEST(OpenApiDocument, RootPathsAndComponentsInTheirOrder) {
  const auto doc = document(sample_routes());
  EXPECT_EQ(keys(doc),
            (std::vector<std::string>{"openapi", "info", "servers", "paths", "components"}));
  EXPECT_EQ(core::json::to_compact(*doc.find("info")),
            R"({"title":"kelpo hub API","description":"Local hub API. Money is integer cents; )"
            R"(timestamps are Unix ms. See docs/reference/api.md.","version":"0.1.4"})");
  EXPECT_EQ(core::json::to_compact(*doc.find("servers")), R"([{"url":"/api/v1"}])");
  EXPECT_EQ(keys(*doc.find("paths")),
            (std::vector<std::string>{"/areas", "/audit", "/health", "/orders/quote",
                                      "/orders/{id}", "/orders/{id}/items/{itemId}/void"}));
  // Methods in slot order whatever the registration order.
  EXPECT_EQ(keys(*doc.find("paths")->find("/orders/{id}")),
            (std::vector<std::string>{"get", "patch"}));

  const auto& components = *doc.find("components");
  EXPECT_EQ(keys(components), (std::vector<std::string>{"schemas", "securitySchemes"}));
  EXPECT_EQ(keys(*components.find("schemas")),
            (std::vector<std::string>{"ErrorBody", "ErrorDetail", "FieldError", "Health", "Part",
                                      "Shortage", "StockPolicy", "Thing", "Unit", "i64"}));
  // The error schemas, and `Shortage` of the stock refusals' details with the components it
  // refers to, are registered whether or not an operation refers to them.
  const auto* field_error = components.find("schemas")->find("FieldError");
  ASSERT_NE(field_error, nullptr);
  EXPECT_EQ(core::json::to_compact(*field_error),
            R"({"type":"object","description":"One invalid input field. `code` is stable and )"
            R"(translated by the UI.","required":["field","code"],"properties":{)"
            R"("code":{"type":"string","description":"e.g. `required`, `too_long`, `invalid`, )"
            R"(`duplicate`."},"field":{"type":"string","description":"Dotted path, e.g. )"
            R"(`taxRates.1.rateBp`."}}})");
  const auto* shortage = components.find("schemas")->find("Shortage");
  ASSERT_NE(shortage, nullptr);
  EXPECT_EQ(shortage->find("description")->as_string(),
            "An ingredient a sale would take below zero.");
  EXPECT_EQ(core::json::to_compact(*shortage->find("required")),
            R"(["ingredientId","name","baseUnit","onHandMilli","neededMilli","policy"])");
  const auto& properties = *shortage->find("properties");
  EXPECT_EQ(core::json::to_compact(*properties.find("onHandMilli")),
            R"({"$ref":"#/components/schemas/i64"})");
  EXPECT_EQ(core::json::to_compact(*properties.find("baseUnit")),
            R"({"$ref":"#/components/schemas/Unit"})");
  EXPECT_EQ(properties.find("policy")->find("description")->as_string(),
            "The ingredient's effective policy (its override or the setting).");
  EXPECT_EQ(core::json::to_compact(*components.find("securitySchemes")),
            R"({"device_token":{"type":"http","scheme":"bearer"},)"
            R"("staff_session":{"type":"apiKey","in":"header","name":"X-Staff-Session"}})");
}

TEST(OpenApiDocument, OperationsTakeTheCommonForm) {
  const auto doc = document(sample_routes());
  const auto& paths = *doc.find("paths");
  EXPECT_EQ(
      core::json::to_compact(*paths.find("/orders/{id}/items/{itemId}/void")->find("post")),
      R"j({"tags":["orders"],"operationId":"voidItem","parameters":[)j"
      R"j({"name":"id","in":"path","required":true,"schema":{"type":"string"}},)j"
      R"j({"name":"itemId","in":"path","required":true,"schema":{"type":"string"}},)j"
      R"j({"name":"Idempotency-Key","in":"header","description":"Unique per logical request. The UI client adds one automatically; pass your own to retry safely.","required":true,"schema":{"type":"string","minLength":1,"maxLength":128}},)j"
      R"j({"name":"X-Override-Token","in":"header","description":"Manager approval for `void_items`","required":false,"schema":{"type":["string","null"]}}],)j"
      R"j("requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Thing"}}},"required":true},)j"
      R"j("responses":{)j"
      R"j("200":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/Thing"}}}},)j"
      R"j("400":{"description":"`missing_idempotency_key` (no valid `Idempotency-Key` header); `invalid_json` (a body that is not JSON)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("401":{"description":"`unauthorized` (no valid device token); `staff_session_required` (no live staff session)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("403":{"description":"`forbidden` (a paired device of a kind the route does not serve)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("409":{"description":"`request_in_progress` (the first request with this key is still running) or `idempotency_key_unchecked` (the key was stored before the hub's data was restored on this PC); `order_not_open`","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("413":{"description":"`payload_too_large` (a body over the idempotency layer's limit)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("415":{"description":"`unsupported_media_type` (a body not sent as `application/json`)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("422":{"description":"`idempotency_key_reused` (the key was used for a different request); `invalid_body` (JSON that is not the body's record)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("503":{"description":"`storage_unavailable` (the hub's disk fails), `data_folder_gone` (its data folder was moved or deleted) or `database_damaged` (a damaged page of its database)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("507":{"description":"`disk_full` (no space left on the hub's disk)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}}},)j"
      R"j("security":[{"device_token":[],"staff_session":[]}]})j");
  EXPECT_EQ(
      core::json::to_compact(*paths.find("/orders/{id}")->find("patch")),
      R"j({"tags":["orders"],"operationId":"patchOrder","parameters":[)j"
      R"j({"name":"id","in":"path","required":true,"schema":{"type":"string"}}],)j"
      R"j("responses":{)j"
      R"j("204":{"description":""},)j"
      R"j("401":{"description":"`unauthorized` (no valid device token); `staff_session_required` (no live staff session, from a caller other than a station screen or table tablet)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("403":{"description":"`forbidden` (a paired device of a kind the route does not serve)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("503":{"description":"`storage_unavailable` (the hub's disk fails), `data_folder_gone` (its data folder was moved or deleted) or `database_damaged` (a damaged page of its database)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("507":{"description":"`disk_full` (no space left on the hub's disk)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}}},)j"
      R"j("security":[{"device_token":[]},{"device_token":[],"staff_session":[]}]})j");
  EXPECT_EQ(
      core::json::to_compact(*paths.find("/orders/{id}")->find("get")),
      R"j({"tags":["orders"],"summary":"One order.\nWith its lines.","operationId":"getOrder","parameters":[)j"
      R"j({"name":"id","in":"path","required":true,"schema":{"type":"string"}},)j"
      R"j({"name":"limit","in":"query","description":"At most","required":false,"schema":{}}],)j"
      R"j("responses":{)j"
      R"j("200":{"description":"","content":{"application/json":{"schema":{"type":"array","items":{"$ref":"#/components/schemas/Thing"}}}}},)j"
      R"j("400":{"description":"A query that cannot be read (a required parameter missing, a value of the wrong form), answered in plain text beginning \"Failed to deserialize query string\"","content":{"text/plain":{"schema":{"type":"string"}}}},)j"
      R"j("401":{"description":"`unauthorized` (no valid device token)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("403":{"description":"`forbidden` (a paired device of a kind the route does not serve)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("503":{"description":"`storage_unavailable` (the hub's disk fails) or `database_damaged` (a damaged page of its database)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}}},)j"
      R"j("security":[{"device_token":[]}]})j");
  EXPECT_EQ(core::json::to_compact(*paths.find("/orders/quote")->find("post")->find("requestBody")),
            R"({"description":"Optional","content":{"application/json":{"schema":{"oneOf":[)"
            R"({"$ref":"#/components/schemas/Thing"},{"type":"null"}]}}}})");
  // An exempt POST lists no Idempotency-Key.
  EXPECT_EQ(paths.find("/orders/quote")->find("post")->find("parameters"), nullptr);
}

TEST(OpenApiDocument, HealthIsPublicAndDescribed) {
  const auto doc = document(sample_routes());
  const auto& health = *doc.find("paths")->find("/health")->find("get");
  EXPECT_EQ(health.find("security"), nullptr);
  EXPECT_EQ(
      core::json::to_compact(health),
      R"({"tags":["system"],"summary":"Liveness and version info. Public (no device token).",)"
      R"("operationId":"getHealth","responses":{)"
      R"("200":{"description":"The hub is up","content":{"application/json":{"schema":{"$ref":"#/components/schemas/Health"}}}},)"
      R"("500":{"description":"Database error","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}}}})");
  const auto& schema = *doc.find("components")->find("schemas")->find("Health");
  EXPECT_EQ(core::json::to_compact(*schema.find("required")),
            R"(["status","version","api","seq","hubId"])");
  EXPECT_EQ(keys(*schema.find("properties")),
            (std::vector<std::string>{"api", "fingerprint", "hubId", "name", "reason", "seq",
                                      "status", "version"}));
}

TEST(OpenApiDocument, SetupOperationsNeedTheDeviceTokenAloneAndCompleteNeedsAKey) {
  RouteTable table;
  routes::add_setup(table);
  const auto doc = document(table.routes());
  const auto& setup = *doc.find("paths")->find("/setup");
  EXPECT_EQ(
      core::json::to_compact(*setup.find("get")),
      R"j({"tags":["setup"],"summary":"Whether first-run setup has been completed.","operationId":"getSetup",)j"
      R"j("responses":{)j"
      R"j("200":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/SetupStatus"}}}},)j"
      R"j("401":{"description":"`unauthorized` (no valid device token)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}},)j"
      R"j("503":{"description":"`storage_unavailable` (the hub's disk fails) or `database_damaged` (a damaged page of its database)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrorBody"}}}}},)j"
      R"j("security":[{"device_token":[]}]})j");
  const auto& post = *setup.find("post");
  EXPECT_EQ(core::json::to_compact(*post.find("parameters")),
            R"([{"name":"Idempotency-Key","in":"header","description":"Unique per logical )"
            R"(request. The UI client adds one automatically; pass your own to retry safely.",)"
            R"("required":true,"schema":{"type":"string","minLength":1,"maxLength":128}}])");
  EXPECT_EQ(keys(*post.find("responses")),
            (std::vector<std::string>{"201", "400", "401", "403", "409", "413", "415", "422", "503",
                                      "507"}));
  EXPECT_EQ(core::json::to_compact(*post.find("security")), R"([{"device_token":[]}])");

  const auto& schemas = *doc.find("components")->find("schemas");
  EXPECT_EQ(keys(schemas),
            (std::vector<std::string>{"ErrorBody", "ErrorDetail", "FieldError", "Location",
                                      "SetupInput", "SetupStatus", "Shortage", "StockPolicy",
                                      "TaxRateInput", "Unit", "i64"}));
  EXPECT_EQ(core::json::to_compact(*schemas.find("SetupStatus")),
            R"({"type":"object","required":["completed"],"properties":{)"
            R"("completed":{"type":"boolean"},"location":{"oneOf":[)"
            R"({"$ref":"#/components/schemas/Location"},{"type":"null"}]}}})");
}

TEST(OpenApiDocument, TextIsIndentedStableAndEndsWithALineFeed) {
  const auto routes = sample_routes();
  const auto first = document_json(routes);
  EXPECT_TRUE(first.starts_with("{\n  \"openapi\": \"3.1.0\",\n")) << first.substr(0, 40);
  EXPECT_TRUE(first.ends_with("\n}\n"));
  EXPECT_EQ(document_json(routes), first);
}

struct Note {
  std::string text;
};
constexpr auto describe(core::json::For<Note>) {
  return core::json::record<Note>("Note", core::json::field("text", &Note::text));
}
struct Ticket {
  std::vector<Note> notes;
};
constexpr auto describe(core::json::For<Ticket>) {
  return core::json::record<Ticket>("Ticket", core::json::field("notes", &Ticket::notes));
}

TEST(OpenApiDocument, RecordComponentsComeFromTheirDescriptors) {
  std::vector<Route> routes;
  routes.push_back(documented(
      Method::post, "/tickets",
      Operation{.id = "createTicket",
                .tag = "orders",
                .request_body = body(ref<Ticket>()),
                .responses = {response(200, "", json(array_of<Ticket>())), error_response(409)}}));
  SchemaList collected;
  collect_schemas(*routes[0].operation, collected);
  std::vector<std::string> names;
  for (const auto& [name, schema] : collected) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ticket", "Note", "Ticket", "Note", "ErrorBody",
                                             "ErrorDetail"}));
  const auto doc = document(routes);
  const auto& schemas = *doc.find("components")->find("schemas");
  EXPECT_EQ(keys(schemas),
            (std::vector<std::string>{"ErrorBody", "ErrorDetail", "FieldError", "Note", "Shortage",
                                      "StockPolicy", "Ticket", "Unit", "i64"}));
  EXPECT_EQ(*schemas.find("Ticket"), core::json::schema<Ticket>());
}

// A query that cannot be read is answered in plain text, which the document cannot list beside an
// error body of the route's own under the same status.
TEST(OpenApiDocument, AQueryBesideARoutesOwn400IsAProgrammingError) {
  const auto listing = [](std::vector<ResponseDoc> responses) {
    return documented(Method::get, "/things",
                      Operation{.id = "listThings",
                                .tag = "things",
                                .parameters = {query("limit", Json::document_object())},
                                .responses = std::move(responses)},
                      device_only());
  };
  EXPECT_NO_THROW(document({listing({response(200)})}));
  EXPECT_THROW(document({listing({response(200), error_response(400, "`bad_thing`")})}),
               std::logic_error);
}

TEST(OpenApiDocument, DocumentPathsSpellPlaceholdersInCamelCase) {
  std::vector<std::string> params;
  EXPECT_EQ(document_path("/orders/{id}/items/{item_id}/void", &params),
            "/orders/{id}/items/{itemId}/void");
  EXPECT_EQ(params, (std::vector<std::string>{"id", "itemId"}));
  EXPECT_EQ(document_path("/service-requests", nullptr), "/service-requests");
}

}  // namespace
}  // namespace kelpo::hub::openapi
