#include "hub/api/openapi/operation.hpp"

#include <algorithm>
#include <map>

#include "hub/api/openapi/error_schemas.hpp"

namespace kelpo::hub::openapi {

namespace {

Json reference(const Component& c) {
  Json ref = Json::document_object();
  ref["$ref"] = Json("#/components/schemas/" + c.name);
  return ref;
}

Json schema_json(const SchemaUse& use) {
  switch (use.form) {
    case SchemaUse::Form::reference:
      return reference(*use.component);
    case SchemaUse::Form::array_of: {
      Json array = Json::document_object();
      array["type"] = Json("array");
      array["items"] = reference(*use.component);
      return array;
    }
    case SchemaUse::Form::reference_or_null: {
      Json null_schema = Json::document_object();
      null_schema["type"] = Json("null");
      Json one_of = Json::document_object();
      one_of["oneOf"] = Json::array({reference(*use.component), std::move(null_schema)});
      return one_of;
    }
    case SchemaUse::Form::inline_schema:
      break;
  }
  return use.inline_json;
}

Json content_json(const Content& content, Json schema) {
  Json media = Json::document_object();
  media["schema"] = std::move(schema);
  Json map = Json::document_object();
  map[content.media_type] = std::move(media);
  return map;
}

Json security_requirement(bool device, bool staff) {
  Json requirement = Json::object();  // scheme names in byte order
  if (device) requirement["device_token"] = Json::array();
  if (staff) requirement["staff_session"] = Json::array();
  return requirement;
}

std::string_view in_text(ParamIn in) {
  switch (in) {
    case ParamIn::path:
      return "path";
    case ParamIn::header:
      return "header";
    case ParamIn::query:
      break;
  }
  return "query";
}

Json parameter_json(const ParameterDoc& p) {
  Json param = Json::document_object();
  param["name"] = Json(p.name);
  param["in"] = Json(in_text(p.in));
  if (!p.description.empty()) param["description"] = Json(p.description);
  param["required"] = Json(p.required);
  param["schema"] = p.schema;
  return param;
}

Json string_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json("string");
  return schema;
}

Json optional_string_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json::array({Json("string"), Json("null")});
  return schema;
}

ParameterDoc header(std::string name, std::string description) {
  return ParameterDoc{std::move(name), ParamIn::header, std::move(description), false,
                      optional_string_schema()};
}

void append_component(const Component& c, SchemaList& out) {
  out.emplace_back(c.name, c.schema());
  if (c.brings != nullptr) c.brings(out);
}

void append_use(const SchemaUse& use, SchemaList& out) {
  if (use.component) append_component(*use.component, out);
}

}  // namespace

Content json(SchemaUse schema) { return Content{"application/json", std::move(schema)}; }

ResponseDoc response(std::uint16_t status, std::string description,
                     std::optional<Content> content) {
  return ResponseDoc{status, std::move(description), std::move(content)};
}

ResponseDoc error_response(std::uint16_t status, std::string description) {
  return ResponseDoc{status, std::move(description), json(SchemaUse::ref(error_body_component()))};
}

RequestBodyDoc body(SchemaUse schema) { return RequestBodyDoc{json(std::move(schema)), true, {}}; }

ParameterDoc idempotency_key(std::string description) {
  Json schema = string_schema();
  schema["minLength"] = Json(1);
  schema["maxLength"] = Json(128);
  return ParameterDoc{"Idempotency-Key", ParamIn::header, std::move(description), true,
                      std::move(schema)};
}

ParameterDoc override_token(std::string description) {
  return header("X-Override-Token", std::move(description));
}

ParameterDoc query(std::string name, Json schema, bool required, std::string description) {
  return ParameterDoc{std::move(name), ParamIn::query, std::move(description), required,
                      std::move(schema)};
}

Json operation_json(const Operation& op, const std::vector<std::string>& path_params,
                    Security security) {
  Json out = Json::document_object();
  out["tags"] = Json::array({Json(op.tag)});
  if (!op.summary.empty()) out["summary"] = Json(op.summary);
  out["operationId"] = Json(op.id);

  Json params = Json::array();
  for (const auto& name : path_params) {
    auto given = std::find_if(op.parameters.begin(), op.parameters.end(), [&](const auto& p) {
      return p.in == ParamIn::path && p.name == name;
    });
    if (given != op.parameters.end()) {
      params.push_back(parameter_json(*given));
    } else {
      params.push_back(
          parameter_json(ParameterDoc{name, ParamIn::path, {}, true, string_schema()}));
    }
  }
  for (const auto& p : op.parameters) {
    if (p.in != ParamIn::path) params.push_back(parameter_json(p));
  }
  if (!params.as_array().empty()) out["parameters"] = std::move(params);

  if (op.request_body) {
    const auto& rb = *op.request_body;
    Json request = Json::document_object();
    Json schema = schema_json(rb.content.schema);
    std::string description = rb.description;
    if (!rb.required) {
      // An optional body: the record or null.
      Json null_schema = Json::document_object();
      null_schema["type"] = Json("null");
      Json one_of = Json::document_object();
      one_of["oneOf"] = Json::array({std::move(schema), std::move(null_schema)});
      schema = std::move(one_of);
      if (description.empty()) description = "Optional";
    }
    if (!description.empty()) request["description"] = Json(description);
    request["content"] = content_json(rb.content, std::move(schema));
    if (rb.required) request["required"] = Json(true);
    out["requestBody"] = std::move(request);
  }

  Json responses = Json::object();  // status codes in byte order
  for (const auto& r : op.responses) {
    // Every response object needs its description, empty or not, to be valid.
    Json answer = Json::document_object();
    answer["description"] = Json(r.description);
    if (r.content) answer["content"] = content_json(*r.content, schema_json(r.content->schema));
    responses.as_object().set(std::to_string(r.status), std::move(answer));
  }
  out["responses"] = std::move(responses);

  switch (security) {
    case Security::none:
      break;
    case Security::device:
      out["security"] = Json::array({security_requirement(true, false)});
      break;
    case Security::both:
      out["security"] = Json::array({security_requirement(true, true)});
      break;
    case Security::either:
      out["security"] =
          Json::array({security_requirement(true, false), security_requirement(true, true)});
      break;
  }
  return out;
}

void collect_schemas(const Operation& op, SchemaList& out) {
  if (op.request_body) append_use(op.request_body->content.schema, out);
  // A later answer under the same status replaces the earlier one, as in the written document.
  std::map<std::uint16_t, const ResponseDoc*> by_status;
  for (const auto& r : op.responses) by_status[r.status] = &r;
  for (const auto& [status, r] : by_status) {
    if (r->content) append_use(r->content->schema, out);
  }
}

}  // namespace kelpo::hub::openapi
