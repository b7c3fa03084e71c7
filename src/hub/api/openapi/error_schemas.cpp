#include "hub/api/openapi/error_schemas.hpp"

namespace kelpo::hub::openapi {

namespace {

Json string_property(const char* description) {
  Json p = Json::document_object();
  p["type"] = Json("string");
  p["description"] = Json(description);
  return p;
}

Json error_detail_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json("object");
  schema["required"] = Json::array({Json("code"), Json("message")});
  Json properties = Json::object();  // property names in byte order
  properties["code"] =
      string_property("Stable machine-readable code, e.g. `idempotency_key_reused`.");
  properties["details"] = Json::document_object();  // any JSON value
  properties["message"] =
      string_property("Human-readable explanation (English; the UI translates by `code`).");
  schema["properties"] = std::move(properties);
  return schema;
}

Json error_body_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json("object");
  schema["description"] =
      Json("Schema for every error response (documentation only; see `IntoResponse`).");
  schema["required"] = Json::array({Json("error")});
  Json ref = Json::document_object();
  ref["$ref"] = Json("#/components/schemas/ErrorDetail");
  Json properties = Json::object();
  properties["error"] = std::move(ref);
  schema["properties"] = std::move(properties);
  return schema;
}

// One entry of `details.fields` in a 422 `validation_failed` answer.
Json field_error_schema() {
  Json schema = Json::document_object();
  schema["type"] = Json("object");
  schema["description"] =
      Json("One invalid input field. `code` is stable and translated by the UI.");
  schema["required"] = Json::array({Json("field"), Json("code")});
  Json properties = Json::object();  // property names in byte order
  properties["field"] = string_property("Dotted path, e.g. `taxRates.1.rateBp`.");
  properties["code"] = string_property("e.g. `required`, `too_long`, `invalid`, `duplicate`.");
  schema["properties"] = std::move(properties);
  return schema;
}

void error_body_brings(SchemaList& out) { out.emplace_back("ErrorDetail", error_detail_schema()); }

}  // namespace

Component error_body_component() { return {"ErrorBody", &error_body_schema, &error_body_brings}; }

Component error_detail_component() { return {"ErrorDetail", &error_detail_schema, nullptr}; }

Component field_error_component() { return {"FieldError", &field_error_schema, nullptr}; }

}  // namespace kelpo::hub::openapi
