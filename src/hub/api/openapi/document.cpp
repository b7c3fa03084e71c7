#include "hub/api/openapi/document.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "core/inventory/shortage.hpp"
#include "core/json/writer.hpp"
#include "hub/api/openapi/error_schemas.hpp"
#include "hub/api/openapi/frame_refusals.hpp"
#include "hub/api/router.hpp"

namespace kelpo::hub::openapi {

namespace {

constexpr const char* kVersion = "0.1.4";

// Path item slots in the order the document writes them.
constexpr std::array<std::pair<Method, const char*>, 5> kSlots{{
    {Method::get, "get"},
    {Method::put, "put"},
    {Method::post, "post"},
    {Method::delete_, "delete"},
    {Method::patch, "patch"},
}};

std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return out;
}

Json info() {
  Json info = Json::document_object();
  info["title"] = Json("kelpo hub API");
  info["description"] = Json(
      "Local hub API. Money is integer cents; timestamps are Unix ms. See "
      "docs/reference/api.md.");
  info["version"] = Json(kVersion);
  return info;
}

Json security_schemes() {
  Json device = Json::document_object();
  device["type"] = Json("http");
  device["scheme"] = Json("bearer");
  Json staff = Json::document_object();
  staff["type"] = Json("apiKey");
  staff["in"] = Json("header");
  staff["name"] = Json("X-Staff-Session");
  Json schemes = Json::object();
  schemes["device_token"] = std::move(device);
  schemes["staff_session"] = std::move(staff);
  return schemes;
}

// Components the document registers itself, whether or not an operation refers to them.
void root_components(SchemaList& out) {
  out.emplace_back("ErrorBody", error_body_component().schema());
  out.emplace_back("ErrorDetail", error_detail_component().schema());
  out.emplace_back("FieldError", field_error_component().schema());
  out.emplace_back("Shortage", core::json::schema<core::Shortage>());
  core::json::schemas<core::Shortage>(out);
}

// The operation as published: with the frame's refusals, and, for a POST the idempotency layer
// guards, its `Idempotency-Key` header always listed as required, since the layer refuses the
// request without it.
Operation published(const Route& route) {
  Operation op = *route.operation;
  add_frame_refusals(route, op);
  if (!needs_idempotency_key(route)) return op;
  auto it = std::find_if(op.parameters.begin(), op.parameters.end(), [](const ParameterDoc& p) {
    return p.in == ParamIn::header && p.name == "Idempotency-Key";
  });
  if (it == op.parameters.end()) {
    op.parameters.insert(op.parameters.begin(),
                         idempotency_key("Unique per logical request. The UI client adds one "
                                         "automatically; pass your own to retry safely."));
  } else {
    *it = idempotency_key(std::move(it->description));
  }
  return op;
}

// The schemes a caller presents, as the route's access demands them.
Security security_of(const Access& access) {
  if (!access.device) return Security::none;
  switch (access.staff) {
    case StaffNeed::none:
      return Security::device;
    case StaffNeed::screen_or_staff:
      return Security::either;
    case StaffNeed::required:
    case StaffNeed::header_only:
      break;
  }
  return Security::both;
}

}  // namespace

std::string document_path(const std::string& route_template, std::vector<std::string>* params) {
  std::string out;
  std::size_t i = 0;
  while (i < route_template.size()) {
    const char c = route_template[i];
    if (c == '{') {
      const auto close = route_template.find('}', i);
      const auto name = camel_case(std::string_view(route_template).substr(i + 1, close - i - 1));
      if (params != nullptr) params->push_back(name);
      out += '{' + name + '}';
      i = close + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

Json document(const std::vector<Route>& routes) {
  // path -> method -> operation; the first registration of a (path, method) pair wins.
  std::map<std::string, std::map<Method, Json>> paths;
  SchemaList schemas;
  root_components(schemas);
  for (const auto& route : routes) {
    if (!route.operation) continue;
    std::vector<std::string> params;
    const auto path = document_path(route.path, &params);
    auto& slots = paths[path];
    const Operation op = published(route);
    if (!slots.contains(route.method))
      slots.emplace(route.method, operation_json(op, params, security_of(route.access)));
    collect_schemas(op, schemas);
  }

  Json doc = Json::document_object();
  doc["openapi"] = Json("3.1.0");
  doc["info"] = info();
  Json server = Json::document_object();
  server["url"] = Json("/api/v1");
  doc["servers"] = Json::array({std::move(server)});

  Json paths_json = Json::object();  // paths in byte order
  for (auto& [path, slots] : paths) {
    Json item = Json::document_object();
    for (const auto& [method, name] : kSlots) {
      if (auto it = slots.find(method); it != slots.end()) item[name] = std::move(it->second);
    }
    paths_json.as_object().set(path, std::move(item));
  }
  doc["paths"] = std::move(paths_json);

  Json components = Json::document_object();
  Json schema_map = Json::object();  // names in byte order; a later schema replaces an earlier
  for (auto& [name, schema] : schemas) schema_map.as_object().set(name, std::move(schema));
  components["schemas"] = std::move(schema_map);
  components["securitySchemes"] = security_schemes();
  doc["components"] = std::move(components);
  return doc;
}

std::string document_json(const std::vector<Route>& routes) {
  return core::json::to_pretty(document(routes));
}

}  // namespace kelpo::hub::openapi
