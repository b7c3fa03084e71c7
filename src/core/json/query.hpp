#pragma once

// Reading a listing's filters from a query string into a record declared like any other. Pairs
// are form-encoded (`&` between pairs, the first `=` between name and value, percent escapes and
// `+` for a space); names match members exactly, other names are skipped, a repeated member is
// refused, and after the last pair the first absent required member is named. Values: a text
// as decoded, an integer as an optional sign and decimal digits within the signed 64-bit range,
// an enumeration as exactly one of its texts. Failures carry no line and column.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/record.hpp"

namespace kelpo::core::json {

struct QueryError {
  std::string message;
  // The plain-text answer body: "Failed to deserialize query string: " and the message.
  std::string text() const { return "Failed to deserialize query string: " + message; }
};

// The decoded name and value pairs of a query string, in order.
std::vector<std::pair<std::string, std::string>> split_query(std::string_view query);
// Reads a signed 64-bit decimal; gives the failure text when it does not parse.
std::optional<std::string> parse_query_integer(std::string_view text, std::int64_t& out);

namespace detail {

template <class T>
bool read_query_value(std::string_view name, const std::string& text, T& out, QueryError& error) {
  if constexpr (is_optional<T>::value) {
    out.emplace();
    return read_query_value(name, text, *out, error);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = text;
    return true;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (auto failure = parse_query_integer(text, out)) {
      error.message = std::string(name) + ": " + *failure;
      return false;
    }
    return true;
  } else if constexpr (EnumType<T>) {
    constexpr const auto& desc = descriptor<T>;
    if (auto value = desc.find(text)) {
      out = *value;
      return true;
    }
    error.message =
        std::string(name) + ": " + unknown_variant(text, desc.texts.data(), desc.texts.size());
    return false;
  } else {
    static_assert(sizeof(T) == 0, "query members are texts, integers and enumerations");
  }
}

}  // namespace detail

template <RecordType T>
std::expected<T, QueryError> read_query(std::string_view query) {
  T out{};
  QueryError error;
  std::uint64_t seen = 0;
  for (const auto& [name, value] : split_query(query)) {
    bool ok = true;
    std::size_t i = 0;
    for_each_field(descriptor<T>, [&](const auto& f) {
      const std::uint64_t bit = std::uint64_t{1} << i++;
      if (!ok || f.name != name) return;
      if (seen & bit) {
        error.message = duplicate_field(f.name);
        ok = false;
        return;
      }
      seen |= bit;
      ok = detail::read_query_value(f.name, value, out.*(f.member), error);
    });
    if (!ok) return std::unexpected(std::move(error));
  }
  std::size_t i = 0;
  bool ok = true;
  for_each_field(descriptor<T>, [&](const auto& f) {
    const std::uint64_t bit = std::uint64_t{1} << i++;
    if (ok && !(seen & bit) && f.presence() == Presence::required) {
      error.message = missing_field(f.name);
      ok = false;
    }
  });
  if (!ok) return std::unexpected(std::move(error));
  return out;
}

}  // namespace kelpo::core::json
