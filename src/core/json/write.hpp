#pragma once

// Writing records: as compact text with the members in declared order (answers, stored text
// columns), or as a generic value whose objects sort their members by name (event payloads,
// stored settings). Every member is always written; an empty optional is `null`, an empty list
// `[]`, an enumeration its text.

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/fault.hpp"
#include "core/json/raw.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kelpo::core::json {

template <class T>
void write(Writer& w, const T& value);

namespace detail {

template <class T>
void write_members(Writer& w, const T& record) {
  for_each_field(descriptor<T>, [&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    if constexpr (RecordType<M>) {
      if (f.is_flattened) {
        write_members(w, record.*(f.member));
        return;
      }
    }
    w.key(f.name);
    write(w, record.*(f.member));
  });
}

template <class T>
void add_members(Object& object, const T& record);

}  // namespace detail

// Writes any readable type into a writer.
template <class T>
void write(Writer& w, const T& value) {
  if constexpr (is_optional<T>::value) {
    if (value) {
      write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (is_patch<T>::value) {
    if (value.has_value()) {
      write(w, value.value());
    } else {
      w.null();
    }
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, Json>) {
    w.value(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.value(value);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    w.raw(value.text);
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    for (const auto& item : value) write(w, item);
    w.end_array();
  } else if constexpr (EnumType<T>) {
    w.value(json::to_text(value));
  } else if constexpr (RecordType<T>) {
    w.begin_object();
    detail::write_members(w, value);
    w.end_object();
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON writing");
  }
}

// Compact text, members in declared order.
template <class T>
std::string write(const T& value) {
  std::string out;
  Writer w(out);
  write(w, value);
  return out;
}

// The value form: objects sort their members by name in byte order; a kept text (`RawJson`)
// stays the text it is.
template <class T>
Json to_json(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? to_json(*value) : Json();
  } else if constexpr (is_patch<T>::value) {
    return value.has_value() ? to_json(value.value()) : Json();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, Json> || std::is_integral_v<T>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    // Carried as its text: parsed, its members would be sorted and its numbers rewritten.
    return Json(value);
  } else if constexpr (is_vector<T>::value) {
    Array items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(to_json(item));
    return Json(std::move(items));
  } else if constexpr (EnumType<T>) {
    return Json(json::to_text(value));
  } else if constexpr (RecordType<T>) {
    Object object;
    detail::add_members(object, value);
    return Json(std::move(object));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON value form");
  }
}

namespace detail {

template <class T>
void add_members(Object& object, const T& record) {
  for_each_field(descriptor<T>, [&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    if constexpr (RecordType<M>) {
      if (f.is_flattened) {
        add_members(object, record.*(f.member));
        return;
      }
    }
    object.set(std::string(f.name), to_json(record.*(f.member)));
  });
}

}  // namespace detail

}  // namespace kelpo::core::json
