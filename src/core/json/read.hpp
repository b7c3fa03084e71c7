#pragma once

// Reading records, lists, enumerations and scalars from JSON text or from a generic value,
// by the rules every request record follows: object form (members in any order, other members
// skipped, a repeated member refused, the first missing required member named at the closing
// brace) or array form (members by position), integers only as signed 64-bit whole numbers,
// exact enumeration texts, and every failure with the path of the value that failed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/record.hpp"
#include "core/json/source.hpp"
#include "core/json/tokenizer.hpp"
#include "core/json/value.hpp"

namespace kelpo::core::json {

namespace detail {

struct PathStep {
  std::string_view member;
  std::size_t index;
  bool is_index;
};

template <class S>
struct Reader {
  S& src;
  std::vector<PathStep> path{};
  // Where a buffered reading of members taken in from another record failed, below `path`: that
  // reading's names lived in its own source, so they are kept as copies.
  Path below{};

  void push(std::string_view member) { path.push_back(PathStep{member, 0, false}); }
  void push(std::size_t index) { path.push_back(PathStep{{}, index, true}); }
  void pop() { path.pop_back(); }
  Path owned_path() const {
    Path out;
    for (const PathStep& step : path) {
      out.segments.push_back(PathSegment{std::string(step.member), step.index, step.is_index});
    }
    out.segments.insert(out.segments.end(), below.segments.begin(), below.segments.end());
    return out;
  }
};

template <class T>
inline constexpr bool always_false = false;

template <class D>
constexpr auto field_names(const D& desc) {
  std::array<std::string_view, D::size> names{};
  std::size_t i = 0;
  for_each_field(desc, [&](const auto& f) { names[i++] = f.is_flattened ? "" : f.name; });
  return names;
}

template <class T>
inline constexpr auto names_of = field_names(descriptor<T>);

template <class T>
int field_index(std::string_view name) {
  constexpr const auto& names = names_of<T>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() && !names[i].empty() && names[i] == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

template <class S>
bool read_i64(S& src, std::int64_t& out) {
  if (src.kind() != Token::number) return src.invalid_type("i64");
  Number n;
  if (!src.number(n)) return false;
  if (n.kind == Number::Kind::i64) {
    out = n.i;
    return true;
  }
  if (n.kind == Number::Kind::u64) {
    if (n.u > static_cast<std::uint64_t>(INT64_MAX)) {
      return src.fail_shape(invalid_value(describe_unsigned(n.u), "i64"));
    }
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  return src.fail_shape(json::invalid_type(describe_float(n.f), "i64"));
}

template <class S>
bool read_u8(S& src, std::uint8_t& out) {
  if (src.kind() != Token::number) return src.invalid_type("u8");
  Number n;
  if (!src.number(n)) return false;
  if (n.kind == Number::Kind::u64 && n.u <= 255) {
    out = static_cast<std::uint8_t>(n.u);
    return true;
  }
  if (n.kind == Number::Kind::u64)
    return src.fail_shape(invalid_value(describe_unsigned(n.u), "u8"));
  if (n.kind == Number::Kind::i64) return src.fail_shape(invalid_value(describe_signed(n.i), "u8"));
  return src.fail_shape(json::invalid_type(describe_float(n.f), "u8"));
}

// Unsigned whole numbers up to `max` (a port, an interval in seconds), refused by the same texts
// as the signed readers: a negative or too large integer is an invalid value, a fraction an
// invalid type.
template <class S, class U>
bool read_unsigned(S& src, U& out, std::uint64_t max, std::string_view expected) {
  if (src.kind() != Token::number) return src.invalid_type(expected);
  Number n;
  if (!src.number(n)) return false;
  if (n.kind == Number::Kind::u64 && n.u <= max) {
    out = static_cast<U>(n.u);
    return true;
  }
  if (n.kind == Number::Kind::i64 && n.i >= 0 && static_cast<std::uint64_t>(n.i) <= max) {
    out = static_cast<U>(n.i);
    return true;
  }
  if (n.kind == Number::Kind::u64)
    return src.fail_shape(invalid_value(describe_unsigned(n.u), expected));
  if (n.kind == Number::Kind::i64)
    return src.fail_shape(invalid_value(describe_signed(n.i), expected));
  return src.fail_shape(json::invalid_type(describe_float(n.f), expected));
}

template <class S, class T>
bool read_value(Reader<S>& r, T& out);

template <class S, class T, std::size_t I>
bool read_field(Reader<S>& r, T& out, bool by_position) {
  const auto& f = std::get<I>(descriptor<T>.fields);
  if (by_position) {
    r.push(I);
  } else {
    r.push(f.name);
  }
  if (!read_value(r, out.*(f.member))) return false;
  r.pop();
  return true;
}

template <class S, class T, std::size_t... I>
bool read_field_at(Reader<S>& r, T& out, std::size_t index, bool by_position,
                   std::index_sequence<I...>) {
  return ((index == I ? read_field<S, T, I>(r, out, by_position) : true) && ...);
}

template <class S, class T>
bool read_field_at(Reader<S>& r, T& out, std::size_t index, bool by_position) {
  return read_field_at(
      r, out, index, by_position,
      std::make_index_sequence<std::remove_cvref_t<decltype(descriptor<T>)>::size>{});
}

// At the end of an object: the first required member that was not read, in declaration order.
template <class S, class T>
bool settle(S& src, std::uint64_t seen) {
  bool ok = true;
  std::size_t i = 0;
  for_each_field(descriptor<T>, [&](const auto& f) {
    if (ok && !(seen & (std::uint64_t{1} << i)) && f.presence() == Presence::required) {
      ok = src.fail_shape(missing_field(f.name));
    }
    ++i;
  });
  return ok;
}

template <class S, class T>
bool read_object(Reader<S>& r, T& out) {
  if (!r.src.begin_object()) return false;
  std::uint64_t seen = 0;
  std::string_view name;
  for (bool first = true;; first = false) {
    const Step step = r.src.member(first, name);
    if (step == Step::error) return false;
    if (step == Step::end) break;
    const int i = field_index<T>(name);
    if (i < 0) {
      if (!r.src.colon()) return false;
      r.push(name);
      if (!r.src.skip()) return false;
      r.pop();
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return r.src.fail_shape(duplicate_field(name));
    if (!r.src.colon()) return false;
    seen |= bit;
    if (!read_field_at(r, out, static_cast<std::size_t>(i), false)) return false;
  }
  return settle<S, T>(r.src, seen);
}

template <class S, class T>
bool read_array_form(Reader<S>& r, T& out) {
  constexpr const auto& desc = descriptor<T>;
  constexpr std::size_t size = std::remove_cvref_t<decltype(desc)>::size;
  if (!r.src.begin_array()) return false;
  std::array<bool, size> left_off_ok{};
  std::size_t k = 0;
  for_each_field(desc, [&](const auto& f) { left_off_ok[k++] = f.can_be_left_off(); });
  for (std::size_t i = 0; i < size; ++i) {
    const Step step = r.src.element(i == 0);
    if (step == Step::error) return false;
    if (step == Step::end) {
      // The members after the end take their values for absence up to the first one that cannot
      // be left off; the count named is that member's position, which is where a client must
      // add elements (past the defaulted ones before it) for the array to read.
      for (std::size_t j = i; j < size; ++j) {
        if (!left_off_ok[j])
          return r.src.fail_shape(invalid_length(j, length_text(desc.name, size)));
      }
      return true;
    }
    if (!read_field_at(r, out, i, true)) return false;
  }
  return r.src.close_fixed_array(size);
}

// Members of a record that takes in another record's members: read from the members the outer
// record set aside, in the order written. Failures are the outer record's own, at the path of the
// member that failed (`lines[0].quantity`).
template <class S, class Inner>
bool read_from_entries(Reader<S>& r,
                       const std::vector<std::pair<std::string, typename S::Raw>>& entries,
                       Inner& inner) {
  std::uint64_t seen = 0;
  for (const auto& [name, raw] : entries) {
    const int i = field_index<Inner>(name);
    if (i < 0) continue;
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return r.src.fail_shape(duplicate_field(name));
    seen |= bit;
    FailureClass failure_class;
    std::string message;
    const bool ok = S::with_buffered(
        raw,
        [&](auto& sub) {
          Reader<std::remove_reference_t<decltype(sub)>> sub_reader{sub};
          if (read_field_at(sub_reader, inner, static_cast<std::size_t>(i), false)) return true;
          r.below = sub_reader.owned_path();
          return false;
        },
        failure_class, message);
    if (!ok) return r.src.fail_as(failure_class, message);
  }
  return settle<S, Inner>(r.src, seen);
}

template <class S, class T>
bool read_flattening_object(Reader<S>& r, T& out) {
  if (!r.src.begin_object()) return false;
  std::uint64_t seen = 0;
  std::vector<std::pair<std::string, typename S::Raw>> entries;
  std::string_view name;
  for (bool first = true;; first = false) {
    const Step step = r.src.member(first, name);
    if (step == Step::error) return false;
    if (step == Step::end) break;
    const int i = field_index<T>(name);
    if (i >= 0) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return r.src.fail_shape(duplicate_field(name));
      if (!r.src.colon()) return false;
      seen |= bit;
      if (!read_field_at(r, out, static_cast<std::size_t>(i), false)) return false;
      continue;
    }
    if (!r.src.colon()) return false;
    std::string kept(name);
    r.push(name);
    typename S::Raw raw;
    if (!r.src.capture(raw)) return false;
    r.pop();
    entries.emplace_back(std::move(kept), raw);
  }
  if (!settle<S, T>(r.src, seen)) return false;
  bool ok = true;
  for_each_field(descriptor<T>, [&](const auto& f) {
    if constexpr (RecordType<typename std::remove_cvref_t<decltype(f)>::Type>) {
      if (ok && f.is_flattened) ok = read_from_entries(r, entries, out.*(f.member));
    }
  });
  return ok;
}

template <class S, class T>
bool read_record(Reader<S>& r, T& out) {
  constexpr const auto& desc = descriptor<T>;
  const Token k = r.src.kind();
  if (k == Token::object) {
    if constexpr (desc.flattens()) {
      return read_flattening_object(r, out);
    } else {
      return read_object(r, out);
    }
  }
  if (k == Token::array && desc.array_form && !desc.flattens()) return read_array_form(r, out);
  return r.src.invalid_type(expecting_text(desc.name));
}

template <class S, class T>
bool read_value(Reader<S>& r, T& out) {
  if constexpr (is_optional<T>::value) {
    if (r.src.kind() == Token::null) {
      out.reset();
      return r.src.null();
    }
    out.emplace();
    return read_value(r, *out);
  } else if constexpr (is_patch<T>::value) {
    if (r.src.kind() == Token::null) {
      out.clear();
      return r.src.null();
    }
    std::remove_cvref_t<decltype(out.value())> value{};
    if (!read_value(r, value)) return false;
    out.set(std::move(value));
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (r.src.kind() != Token::string) return r.src.invalid_type("a string");
    return r.src.string(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (r.src.kind() != Token::boolean) return r.src.invalid_type("a boolean");
    return r.src.boolean(out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(r.src, out);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return read_u8(r.src, out);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return read_unsigned(r.src, out, 0xFFFF, "u16");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_unsigned(r.src, out, UINT64_MAX, "u64");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    std::int64_t wide = 0;
    if (!read_i64(r.src, wide)) return false;
    if (wide < INT32_MIN || wide > INT32_MAX) {
      return r.src.fail_shape(invalid_value(std::to_string(wide), "i32"));
    }
    out = static_cast<std::int32_t>(wide);
    return true;
  } else if constexpr (std::is_same_v<T, Json>) {
    return r.src.any(out);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    return r.src.raw(out);
  } else if constexpr (is_vector<T>::value) {
    if (r.src.kind() != Token::array) return r.src.invalid_type("a sequence");
    if (!r.src.begin_array()) return false;
    out.clear();
    for (std::size_t i = 0;; ++i) {
      const Step step = r.src.element(i == 0);
      if (step == Step::error) return false;
      if (step == Step::end) return true;
      r.push(i);
      out.emplace_back();
      if (!read_value(r, out.back())) return false;
      r.pop();
    }
  } else if constexpr (EnumType<T>) {
    constexpr const auto& desc = descriptor<T>;
    std::size_t index = 0;
    if (!r.src.variant(std::span<const std::string_view>(desc.texts), index)) return false;
    out = static_cast<T>(index);
    return true;
  } else if constexpr (RecordType<T>) {
    return read_record(r, out);
  } else {
    static_assert(always_false<T>, "this type has no JSON reading");
    return false;
  }
}

template <class S, class T>
std::expected<T, ReadError> failure(const Reader<S>& r) {
  ReadError error;
  r.src.fill(error);
  error.path = r.owned_path();
  return std::unexpected(std::move(error));
}

}  // namespace detail

// Reads a whole text as a T: the value, then nothing but white space.
template <class T>
std::expected<T, ReadError> read(std::string_view text) {
  Tokenizer tok(text);
  TextSource src(tok, false);
  detail::Reader<TextSource> reader{src};
  T out{};
  if (detail::read_value(reader, out) && tok.finish()) return out;
  return detail::failure<TextSource, T>(reader);
}

// Reads a T from a generic value (a stored setting, an event payload). Failures carry the path
// but no line and column.
template <class T>
std::expected<T, ReadError> read_json(const Json& value) {
  ValueSource src(value, false);
  detail::Reader<ValueSource> reader{src};
  T out{};
  if (detail::read_value(reader, out)) return out;
  return detail::failure<ValueSource, T>(reader);
}

}  // namespace kelpo::core::json
