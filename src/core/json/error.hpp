#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::core::json {

// Which answer a reading failure gets: text that is not JSON at all (400 `invalid_json`) or JSON
// of the wrong shape for the record (422 `invalid_body`).
enum class FailureClass : std::uint8_t { malformed, shape };

// One step of a member path: a member name, or a position in a list or in a record's array form.
struct PathSegment {
  std::string member;
  std::size_t index = 0;
  bool is_index = false;

  bool operator==(const PathSegment&) const = default;
};

// Where in a body a failure lies, written as `lines[0].quantity`; empty at the top level.
struct Path {
  std::vector<PathSegment> segments;

  bool empty() const { return segments.empty(); }
  std::string text() const;
  bool operator==(const Path&) const = default;
};

// A reading failure: its class, the reader's message, the path of the failing value and the
// line and column at which the reader stood (both 0 when the input was not text, such as a
// value read from a generic JSON value or a query string).
struct ReadError {
  FailureClass failure_class = FailureClass::malformed;
  std::string message;
  Path path;
  std::size_t line = 0;
  std::size_t column = 0;

  // The message with " at line L column C" when the failure has a position.
  std::string text() const;
  // The answer to a request body that failed to read: 400 or 422, its code and its message.
  int status() const { return failure_class == FailureClass::malformed ? 400 : 422; }
  std::string_view code() const;
  std::string api_message() const;
};

// Standard failure texts of the reader, shared by the text, value and buffered readers.
namespace msg {
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

// How a found value is named in "invalid type" and "invalid value" messages.
std::string describe_string(std::string_view text);  // string "abc"
std::string describe_unsigned(std::uint64_t value);  // integer `5`
std::string describe_signed(std::int64_t value);     // integer `-5`
std::string describe_float(double value);            // floating point `2.0`
std::string describe_bool(bool value);               // boolean `true`

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected `a` or `b`" (one of ... for three or more texts).
std::string unknown_variant(std::string_view text, const std::string_view* names,
                            std::size_t count);

// Shortest round-trip form of a double as the writer and the messages show it: "2.0",
// "1000.0", "-0.0", "0.001", "1e100", "1.8446744073709552e19".
std::string format_double(double value);

}  // namespace kelpo::core::json
