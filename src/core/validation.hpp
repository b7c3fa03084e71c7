#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The framework every input check shares: a check reads the whole input, records each failure
// as a FieldError (member path + stable code) in order, and ends with either the normalised
// value or the complete list of failures, never a partly valid value.
namespace kelpo::core {

// One invalid input member. `field` is the path in the request's JSON names
// ("taxRates.1.rateBp"); `code` is a stable snake_case code the interface translates.
struct FieldError {
  std::string field;
  std::string code;

  bool operator==(const FieldError&) const = default;
};

// Failures in the order the checks ran; empty means the input is valid.
using FieldErrors = std::vector<FieldError>;

// A check's result: the normalised value, or every failure found.
template <class T>
using Validated = std::expected<T, FieldErrors>;

namespace validate {

// The general codes. Single rules define their own ("one_default_required", ...).
namespace code {
inline constexpr std::string_view required = "required";
inline constexpr std::string_view too_long = "too_long";
inline constexpr std::string_view out_of_range = "out_of_range";
inline constexpr std::string_view invalid = "invalid";
inline constexpr std::string_view unsupported = "unsupported";
inline constexpr std::string_view duplicate = "duplicate";
inline constexpr std::string_view unknown = "unknown";
inline constexpr std::string_view too_many = "too_many";
inline constexpr std::string_view too_few = "too_few";
inline constexpr std::string_view digits_only = "digits_only";
inline constexpr std::string_view length = "length";
}  // namespace code

// Appends (field, code), copying both texts.
void push_error(FieldErrors& errors, std::string_view field, std::string_view code);

// Appends (field, code), taking over a path that was built for it.
void push_error_at(FieldErrors& errors, std::string field, std::string_view code);

// Path of a list element or of a member of one: ("taxRates", 1) -> "taxRates.1",
// ("taxRates", 1, "name") -> "taxRates.1.name". Nest by passing a built path as the list.
std::string path(std::string_view list, std::size_t index, std::string_view member = {});

// Path of a member of a nested object: ("customer", "address") -> "customer.address".
std::string path(std::string_view object, std::string_view member);

// The value trimmed of Unicode white space. Empty after trimming pushes `required` and returns
// ""; more than `limit` characters (scalar values) pushes `too_long` and still returns it.
std::string required_text(FieldErrors& errors, std::string_view field, std::string_view value,
                          std::size_t limit);

// An absent text stays absent; a given one is trimmed and is absent when nothing is left;
// more than `limit` characters pushes `too_long` and the trimmed text is still returned.
std::optional<std::string> optional_text(FieldErrors& errors, std::string_view field,
                                         const std::optional<std::string>& value,
                                         std::size_t limit);
inline std::optional<std::string> optional_text_max(FieldErrors& errors, std::string_view field,
                                                    const std::optional<std::string>& value,
                                                    std::size_t limit) {
  return optional_text(errors, field, value, limit);
}

// Pushes `out_of_range` unless min <= value <= max. Returns whether it was in range.
bool check_range(FieldErrors& errors, std::string_view field, std::int64_t value, std::int64_t min,
                 std::int64_t max);

// The value when no failure was recorded, otherwise the failures (the value is dropped).
template <class T>
Validated<T> finish(FieldErrors errors, T value) {
  if (errors.empty()) return Validated<T>(std::in_place, std::move(value));
  return std::unexpected(std::move(errors));
}

// "invalid input (field: code, field: code)": the message of a validation_failed answer.
std::string message(const FieldErrors& errors);

}  // namespace validate
}  // namespace kelpo::core
