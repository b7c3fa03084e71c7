#include "core/json/schema.hpp"

namespace kelpo::core::json {

Json schema_ref(std::string_view component, std::string_view description) {
  Json ref = Json::document_object();
  ref["$ref"] = "#/components/schemas/" + std::string(component);
  if (!description.empty()) ref["description"] = description;
  return ref;
}

Json nullable_ref(std::string_view component, std::string_view description) {
  Json null_schema = Json::document_object();
  null_schema["type"] = "null";
  Json out = Json::document_object();
  out["oneOf"] = Json::array({schema_ref(component, description), std::move(null_schema)});
  return out;
}

Json i64_component_schema() {
  Json out = Json::document_object();
  out["type"] = "integer";
  out["format"] = "int64";
  return out;
}

namespace detail {

Json scalar_schema(std::string_view type, std::string_view format, bool nullable,
                   std::string_view description, bool minimum_zero) {
  Json out = Json::document_object();
  if (nullable) {
    out["type"] = Json::array({type, "null"});
  } else {
    out["type"] = type;
  }
  if (!format.empty()) out["format"] = format;
  if (!description.empty()) out["description"] = description;
  if (minimum_zero) out["minimum"] = 0;
  return out;
}

}  // namespace detail

}  // namespace kelpo::core::json
