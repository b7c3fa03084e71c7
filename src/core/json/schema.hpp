#pragma once

// The JSON Schema of records and enumerations for the published API document, built from the
// same descriptors as their reading and writing. A schema's own keys keep the document's order
// (type, format, description, enum, required, properties, minimum; array: type, items,
// description; reference: $ref, description); `properties` sorts by name.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace kelpo::core::json {

// (component name, schema) pairs, appended to by the collectors.
using SchemaList = std::vector<std::pair<std::string, Json>>;

Json schema_ref(std::string_view component, std::string_view description = {});
Json nullable_ref(std::string_view component, std::string_view description = {});
// The shared component of stock quantities: an integer with format int64.
Json i64_component_schema();
inline constexpr std::string_view i64_component = "i64";

template <Described T>
Json schema();
template <Described T>
void schemas(SchemaList& out);

namespace detail {

template <class T>
struct unwrap_nullable {
  using type = T;
};
template <class T>
struct unwrap_nullable<std::optional<T>> {
  using type = T;
};
template <class T>
struct unwrap_nullable<Patch<T>> {
  using type = T;
};

template <class T>
constexpr bool is_component = RecordType<T> || EnumType<T>;

// The component a member refers to (its record or enumeration, the element's for a list), or
// nothing.
template <class M>
struct referred {
  using type = void;
};
template <class M>
requires is_component<M>
struct referred<M> {
  using type = M;
};
template <class M>
struct referred<std::optional<M>> : referred<M> {};
template <class M>
struct referred<Patch<M>> : referred<M> {};
template <class M, class A>
struct referred<std::vector<M, A>> : referred<M> {};

// Inline schema of a scalar type (string, integer, boolean); `nullable` adds "null" to its type.
Json scalar_schema(std::string_view type, std::string_view format, bool nullable,
                   std::string_view description, bool minimum_zero = false);

template <class M>
Json item_schema() {
  if constexpr (is_component<M>) {
    return schema_ref(descriptor<M>.name);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return scalar_schema("string", {}, false, {});
  } else if constexpr (std::is_same_v<M, bool>) {
    return scalar_schema("boolean", {}, false, {});
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return scalar_schema("integer", "int64", false, {});
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return scalar_schema("integer", "int32", false, {}, true);
  } else if constexpr (std::is_same_v<M, Json>) {
    return Json::document_object();
  } else {
    static_assert(sizeof(M) == 0, "this list element has no schema");
  }
}

// The schema of one member: its type's, with null among its values when `nullable`, and `text`
// as its description (none when empty).
template <class F>
Json member_schema(const F& f, bool nullable, std::string_view text) {
  using M = typename F::Type;
  using V = typename unwrap_nullable<M>::type;
  if constexpr (EnumType<V>) {
    if (f.schema_plain_string) return scalar_schema("string", {}, nullable, text);
  }
  if (f.schema_i64_ref) {
    if constexpr (is_vector<V>::value) {
      // A list of quantities: the items refer to `i64`, the description stays on the list.
      Json array = Json::document_object();
      array["type"] = "array";
      array["items"] = schema_ref(i64_component);
      if (!text.empty()) array["description"] = text;
      return array;
    } else {
      return nullable ? nullable_ref(i64_component, text) : schema_ref(i64_component, text);
    }
  }
  if constexpr (is_component<V>) {
    return nullable ? nullable_ref(descriptor<V>.name, text) : schema_ref(descriptor<V>.name, text);
  } else if constexpr (is_vector<V>::value) {
    Json array = Json::document_object();
    if (nullable) {
      array["type"] = Json::array({"array", "null"});
    } else {
      array["type"] = "array";
    }
    array["items"] = item_schema<typename V::value_type>();
    if (!text.empty()) array["description"] = text;
    return array;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return scalar_schema("string", {}, nullable, text);
  } else if constexpr (std::is_same_v<V, bool>) {
    return scalar_schema("boolean", {}, nullable, text);
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    return scalar_schema("integer", "int64", nullable, text);
  } else if constexpr (std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::uint16_t> ||
                       std::is_same_v<V, std::uint32_t>) {
    return scalar_schema("integer", "int32", nullable, text, true);
  } else if constexpr (std::is_same_v<V, std::int32_t>) {
    return scalar_schema("integer", "int32", nullable, text);
  } else if constexpr (std::is_same_v<V, Json>) {
    Json any = Json::document_object();
    if (!text.empty()) any["description"] = text;
    return any;
  } else {
    static_assert(sizeof(V) == 0, "this member type has no schema");
  }
}

template <class F>
Json property_schema(const F& f) {
  return member_schema(f, f.nullable(), f.description);
}

// The object schema of a record's own members (a flattened member is not among them).
template <class T>
Json object_schema(std::string_view description) {
  Json required = Json::array();
  Object properties;
  for_each_field(descriptor<T>, [&](const auto& f) {
    if (f.is_flattened) return;
    properties.set(std::string(f.name), property_schema(f));
    if (f.presence() == Presence::required && !f.nullable() && !f.schema_not_required) {
      required.push_back(f.name);
    }
  });
  Json out = Json::document_object();
  out["type"] = "object";
  if (!description.empty()) out["description"] = description;
  if (!required.as_array().empty()) out["required"] = std::move(required);
  out["properties"] = Json(std::move(properties));
  return out;
}

}  // namespace detail

// One member's schema on its own, without a description, and with null among its values only
// when `nullable`: a query parameter's, whose description the parameter carries itself.
template <class F>
Json parameter_schema(const F& f, bool nullable) {
  return detail::member_schema(f, nullable, {});
}

// The schema of a record (an object schema, or an allOf when it takes in another record's
// members) or of an enumeration (a string schema with its texts).
template <Described T>
Json schema() {
  constexpr const auto& desc = descriptor<T>;
  if constexpr (EnumType<T>) {
    Json out = Json::document_object();
    out["type"] = "string";
    if (!desc.description.empty()) out["description"] = desc.description;
    Json values = Json::array();
    for (std::string_view text : desc.texts) values.push_back(text);
    out["enum"] = std::move(values);
    return out;
  } else if constexpr (desc.flattens()) {
    Json parts = Json::array();
    for_each_field(desc, [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      if constexpr (RecordType<M>) {
        if (f.is_flattened) parts.push_back(schema_ref(descriptor<M>.name));
      }
    });
    parts.push_back(detail::object_schema<T>({}));
    Json out = Json::document_object();
    out["allOf"] = std::move(parts);
    if (!desc.description.empty()) out["description"] = desc.description;
    return out;
  } else {
    return detail::object_schema<T>(desc.description);
  }
}

// Appends the (name, schema) pairs of the components a record refers to: first one pair per
// referring member in declaration order, then each referred record's own collection in turn.
template <Described T>
void schemas(SchemaList& out) {
  if constexpr (RecordType<T>) {
    constexpr const auto& desc = descriptor<T>;
    for_each_field(desc, [&](const auto& f) {
      using R = typename detail::referred<typename std::remove_cvref_t<decltype(f)>::Type>::type;
      if (f.schema_i64_ref) {
        out.emplace_back(std::string(i64_component), i64_component_schema());
      } else if constexpr (!std::is_void_v<R>) {
        if (!f.schema_plain_string) out.emplace_back(std::string(descriptor<R>.name), schema<R>());
      }
    });
    for_each_field(desc, [&](const auto& f) {
      using R = typename detail::referred<typename std::remove_cvref_t<decltype(f)>::Type>::type;
      if constexpr (!std::is_void_v<R>) {
        if (!f.schema_i64_ref && !f.schema_plain_string) schemas<R>(out);
      }
    });
  }
}

// The component name of a record or enumeration.
template <Described T>
constexpr std::string_view component_name() {
  return descriptor<T>.name;
}

}  // namespace kelpo::core::json
