#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/schema.hpp"
#include "core/json/value.hpp"

namespace kelpo::hub::openapi {

using core::json::Json;

// Ordered (component name, schema) pairs; a name may repeat, always with the same schema.
using SchemaList = core::json::SchemaList;

// A component schema that operations refer to by name: how to build it, and the pairs of the
// components it refers to in turn ("what it brings"), each followed by what that one brings.
struct Component {
  std::string name;
  Json (*schema)() = nullptr;
  void (*brings)(SchemaList&) = nullptr;  // null: brings nothing
};

// The schema of a body or response: a reference to a component, an array of such references,
// or a schema written inline (which brings no components).
struct SchemaUse {
  enum class Form { reference, array_of, inline_schema, reference_or_null };
  Form form = Form::inline_schema;
  std::optional<Component> component;
  Json inline_json;

  static SchemaUse ref(Component c) { return {Form::reference, std::move(c), {}}; }
  static SchemaUse array_of(Component c) { return {Form::array_of, std::move(c), {}}; }
  // `oneOf` the reference and JSON null: an answer that may be the literal `null`.
  static SchemaUse ref_or_null(Component c) { return {Form::reference_or_null, std::move(c), {}}; }
  static SchemaUse inline_(Json schema) {
    return {Form::inline_schema, std::nullopt, std::move(schema)};
  }
};

struct Content {
  std::string media_type = "application/json";
  SchemaUse schema;
};

struct ResponseDoc {
  std::uint16_t status = 200;
  std::string description;         // may be empty; always written
  std::optional<Content> content;  // absent: a bodiless answer (204 and the like)
};

struct RequestBodyDoc {
  Content content;
  bool required = true;  // false: an optional body ("Optional", reference or null)
  std::string description;
};

enum class ParamIn { path, header, query };

struct ParameterDoc {
  std::string name;
  ParamIn in = ParamIn::query;
  std::string description;
  bool required = false;
  Json schema;
};

// Which security schemes an operation asks for.
enum class Security {
  none,    // public: no `security` member
  device,  // device_token
  both,    // device_token together with staff_session
  either,  // device_token alone, or device_token with staff_session
};

// One operation of the API document, declared next to the route that serves it. Its `security`
// is not declared here: the document writes it from the route's access. Path parameters
// come from the route's template (in path order, as required strings); list one here only to give
// it a description.
struct Operation {
  std::string id{};
  std::string tag{};
  std::string summary{};                   // empty: no summary
  std::vector<ParameterDoc> parameters{};  // header parameters, then query parameters
  std::optional<RequestBodyDoc> request_body{};
  std::vector<ResponseDoc> responses{};
};

// The component of a described record or enumeration: its schema and what it brings come from
// its descriptor.
template <core::json::Described T>
Component component() {
  return Component{std::string(core::json::component_name<T>()), &core::json::schema<T>,
                   &core::json::schemas<T>};
}
// A reference to a record's component, and an array of them.
template <core::json::Described T>
SchemaUse ref() {
  return SchemaUse::ref(component<T>());
}
template <core::json::Described T>
SchemaUse array_of() {
  return SchemaUse::array_of(component<T>());
}
template <core::json::Described T>
SchemaUse ref_or_null() {
  return SchemaUse::ref_or_null(component<T>());
}

// Building blocks for operation declarations.
Content json(SchemaUse schema);
ResponseDoc response(std::uint16_t status, std::string description = {},
                     std::optional<Content> content = std::nullopt);
// An error answer: JSON `ErrorBody`, with the error codes named in `description`.
ResponseDoc error_response(std::uint16_t status, std::string description = {});
RequestBodyDoc body(SchemaUse schema);
// The required `Idempotency-Key` header (1 to 128 characters) with its description. The document
// adds it, with a standard description, to every guarded POST that does not list it.
ParameterDoc idempotency_key(std::string description);
// The optional `X-Override-Token` header with its description.
ParameterDoc override_token(std::string description);
// One query parameter written by hand; a route's own come from its query record
// (`query_parameters` below).
ParameterDoc query(std::string name, Json schema, bool required = false,
                   std::string description = {});

// Whether a query record's optional members are published with null among their values. A
// query string never carries a null; `published` is the form a few routes published first and
// keep, so that clients generated from the document do not change.
enum class QueryNulls { never, published };

// The query parameters of a query record, in its declared order: each member's JSON name, its
// text as the description, required when reading requires it, and its schema.
template <core::json::RecordType Q>
std::vector<ParameterDoc> query_parameters(QueryNulls nulls = QueryNulls::never) {
  std::vector<ParameterDoc> out;
  core::json::for_each_field(core::json::descriptor<Q>, [&](const auto& f) {
    const bool nullable = f.nullable() && nulls == QueryNulls::published;
    out.push_back(ParameterDoc{std::string(f.name), ParamIn::query, std::string(f.description),
                               f.presence() == core::json::Presence::required,
                               core::json::parameter_schema(f, nullable)});
  });
  return out;
}

// The operation as the document writes it, with its tag, under `doc_path` (the route's path with
// placeholders spelled as the document spells them).
Json operation_json(const Operation& op, const std::vector<std::string>& path_params,
                    Security security);
// Appends the operation's components: the request body's, then each response's in ascending
// status order, each followed by what it brings.
void collect_schemas(const Operation& op, SchemaList& out);

}  // namespace kelpo::hub::openapi
