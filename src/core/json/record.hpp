#pragma once

// Declaring records and enumerations for JSON. A record is a plain struct plus one descriptor,
// a `describe` function found by argument-dependent lookup beside the struct:
//
//   struct TaxRateInput {
//     std::string name;
//     std::int64_t rate_bp = 0;
//     bool is_default = false;
//   };
//   constexpr auto describe(json::For<TaxRateInput>) {
//     using json::field;
//     return json::record<TaxRateInput>("TaxRateInput",
//         field("name", &TaxRateInput::name),
//         field("rateBp", &TaxRateInput::rate_bp),
//         field("isDefault", &TaxRateInput::is_default).defaulted());
//   }
//
// The member's C++ type gives its presence rule: a plain type is required, `std::optional<T>`
// is optional (absent and null give none), `Patch<T>` is clearable (absent, null and a value
// kept apart). `.defaulted()` lets a member be absent and keep the struct's own initial value.
// An enumeration is described by its texts in the order of its values (0, 1, ...):
//
//   enum class Change { remove, extra };
//   constexpr auto describe(json::For<Change>) {
//     return json::enumeration<Change>("Change", {"remove", "extra"});
//   }
//
// A marker value past the texts that stands for "unknown" (a damaged stored row) may be given a
// text that is written but never read nor published: `.written_only(Role::None, "none")`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/fault.hpp"
#include "core/json/patch.hpp"
#include "core/json/value.hpp"

namespace kelpo::core::json {

// The tag through which `describe` is found for a type.
template <class T>
struct For {};

enum class Presence : std::uint8_t { required, optional, defaulted, clearable, flattened };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_patch : std::false_type {};
template <class T>
struct is_patch<Patch<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// One member of a record: its JSON name, where it lives in the struct and how it is read,
// written and described.
template <class C, class M>
struct Field {
  using Class = C;
  using Type = M;

  std::string_view name;
  M C::*member;
  std::string_view description = {};
  bool is_defaulted = false;
  bool may_end_array = false;
  bool is_flattened = false;
  bool schema_i64_ref = false;
  bool schema_not_required = false;
  bool schema_plain_string = false;

  // Absent: the member keeps the value the struct starts with.
  constexpr Field defaulted() const {
    Field f = *this;
    f.is_defaulted = true;
    return f;
  }
  // An optional member that may also be left off at the end of the array form.
  constexpr Field tail_ok() const {
    Field f = *this;
    f.may_end_array = true;
    return f;
  }
  // The member's text in the API document.
  constexpr Field doc(std::string_view text) const {
    Field f = *this;
    f.description = text;
    return f;
  }
  // Published as a reference to the shared `i64` component (stock quantities).
  constexpr Field i64_ref() const {
    Field f = *this;
    f.schema_i64_ref = true;
    return f;
  }
  // An enumeration published as a plain string (its texts named in the member's description
  // instead), for answers whose list of values may grow without a client refusing a new one.
  constexpr Field plain_string_in_schema() const {
    Field f = *this;
    f.schema_plain_string = true;
    return f;
  }
  // Left out of the schema's `required` list although reading requires it.
  constexpr Field not_required() const {
    Field f = *this;
    f.schema_not_required = true;
    return f;
  }

  constexpr Presence presence() const {
    if (is_flattened) return Presence::flattened;
    if constexpr (is_patch<M>::value) return Presence::clearable;
    if (is_defaulted) return Presence::defaulted;
    if constexpr (is_optional<M>::value) return Presence::optional;
    return Presence::required;
  }
  // Whether the array form may end before this member.
  constexpr bool can_be_left_off() const {
    const Presence p = presence();
    return p == Presence::defaulted || p == Presence::clearable ||
           (p == Presence::optional && may_end_array);
  }
  // Whether the member's value may be JSON null.
  constexpr bool nullable() const { return is_optional<M>::value || is_patch<M>::value; }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
  return Field<C, M>{name, member};
}

// A member whose record's members stand at this record's own level in JSON.
template <class C, class M>
constexpr Field<C, M> flatten(M C::*member) {
  Field<C, M> f{{}, member};
  f.is_flattened = true;
  return f;
}

template <class T, class... Fs>
struct RecordDesc {
  using Type = T;
  static constexpr std::size_t size = sizeof...(Fs);

  std::string_view name;
  std::tuple<Fs...> fields;
  std::string_view description = {};
  bool array_form = true;

  // The record's text in the API document.
  constexpr RecordDesc doc(std::string_view text) const {
    RecordDesc d = *this;
    d.description = text;
    return d;
  }
  // Every member may be absent and then keeps the value the struct starts with (records whose
  // members all have defaults, such as stored settings).
  constexpr RecordDesc defaulted() const {
    RecordDesc d = *this;
    std::apply([](auto&... f) { ((f.is_defaulted = f.is_defaulted || !f.is_flattened), ...); },
               d.fields);
    return d;
  }
  // Read from the object form only.
  constexpr RecordDesc object_only() const {
    RecordDesc d = *this;
    d.array_form = false;
    return d;
  }
  constexpr bool flattens() const {
    return std::apply([](const auto&... f) { return (f.is_flattened || ...); }, fields);
  }
};

template <class T, class... Fs>
constexpr RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Class, T> && ...),
                "every field of a record must point into that record");
  static_assert(sizeof...(Fs) <= 64, "a record has at most 64 members");
  return RecordDesc<T, Fs...>{name, std::tuple<Fs...>(fields...)};
}

template <class E, std::size_t N>
struct EnumDesc {
  using Type = E;
  static constexpr std::size_t size = N;

  std::string_view name;
  std::array<std::string_view, N> texts;
  std::string_view description = {};
  // One marker value past the declared ones that is written with a fixed text but never read and
  // never published, if `has_written_only`.
  bool has_written_only = false;
  std::size_t written_only_index = 0;
  std::string_view written_only_text = {};

  constexpr EnumDesc doc(std::string_view text) const {
    EnumDesc d = *this;
    d.description = text;
    return d;
  }
  // Lets the marker value `value` (one no input can name, such as the role of a damaged stored
  // row) be written as `text`. Reading never accepts that text and the schema does not list it,
  // so it can show up in an answer without ever becoming a value a client may send.
  constexpr EnumDesc written_only(E value, std::string_view text) const {
    const auto index = static_cast<std::size_t>(value);
    if (index < N) fault("a written-only value of " + std::string(name) + " must have no text");
    EnumDesc d = *this;
    d.has_written_only = true;
    d.written_only_index = index;
    d.written_only_text = text;
    return d;
  }
  // Any other value outside the declared texts has no text: writing one is a broken invariant.
  constexpr std::string_view text(E value) const {
    const auto index = static_cast<std::size_t>(value);
    if (index < N) return texts[index];
    if (has_written_only && index == written_only_index) return written_only_text;
    fault("enumeration " + std::string(name) + " has no text for value " + std::to_string(index));
  }
  // The value whose text `text` is, compared byte for byte.
  constexpr std::optional<E> find(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
  }
};

template <class E, std::size_t N>
constexpr EnumDesc<E, N> enumeration(std::string_view name, const std::string_view (&texts)[N]) {
  static_assert(std::is_enum_v<E>);
  EnumDesc<E, N> d{name, {}};
  for (std::size_t i = 0; i < N; ++i) d.texts[i] = texts[i];
  return d;
}

template <class D>
struct is_record_desc : std::false_type {};
template <class T, class... Fs>
struct is_record_desc<RecordDesc<T, Fs...>> : std::true_type {};
template <class D>
struct is_enum_desc : std::false_type {};
template <class E, std::size_t N>
struct is_enum_desc<EnumDesc<E, N>> : std::true_type {};

template <class T>
concept Described = requires {
  describe(For<T>{});
};
template <class T>
concept RecordType = Described<T> && is_record_desc<decltype(describe(For<T>{}))>::value;
template <class T>
concept EnumType =
    std::is_enum_v<T> && Described<T> && is_enum_desc<decltype(describe(For<T>{}))>::value;

// The descriptor of a record or enumeration, evaluated once at compile time.
template <Described T>
inline constexpr auto descriptor = describe(For<T>{});

// The text of an enumeration value, and the value of a text.
template <EnumType E>
constexpr std::string_view to_text(E value) {
  return descriptor<E>.text(value);
}
template <EnumType E>
constexpr std::optional<E> from_text(std::string_view text) {
  return descriptor<E>.find(text);
}

// Calls `fn(field)` for each field of a record descriptor, in declaration order.
template <class D, class Fn>
constexpr void for_each_field(const D& desc, Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, desc.fields);
}

}  // namespace kelpo::core::json
