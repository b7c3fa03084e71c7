#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/value.hpp"

namespace kelpo::core::json {

// Appends `text` as a JSON string: `"` and `\` escaped, control characters as \b \f \n \r \t or
// \u00xx (lower-case hex); everything else, the solidus and non-ASCII UTF-8 included, as itself.
void append_quoted(std::string& out, std::string_view text);

// Appends a double as the writer spells it ("2.0", "1e100"); a NaN or an infinity is `null`.
void append_double(std::string& out, double value);

// A compact streaming writer: no white space between tokens. The caller keeps the nesting
// right; the writer only places the commas.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() {
    separate();
    out_ += '{';
    first_ = true;
  }
  void end_object() {
    out_ += '}';
    first_ = false;
  }
  void begin_array() {
    separate();
    out_ += '[';
    first_ = true;
  }
  void end_array() {
    out_ += ']';
    first_ = false;
  }
  // A member name; the next call writes its value.
  void key(std::string_view name) {
    separate();
    append_quoted(out_, name);
    out_ += ':';
    first_ = true;
  }
  void null() {
    separate();
    out_ += "null";
  }
  void value(bool v) {
    separate();
    out_ += v ? "true" : "false";
  }
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) void value(I v) {
    if constexpr (std::is_signed_v<I>) {
      value_signed(static_cast<std::int64_t>(v));
    } else {
      value_unsigned(static_cast<std::uint64_t>(v));
    }
  }
  void value(double v) {
    separate();
    append_double(out_, v);
  }
  void value(std::string_view v) {
    separate();
    append_quoted(out_, v);
  }
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(const char* v) { value(std::string_view(v)); }
  void value(const Json& v);
  // A value's text that is already JSON, as it is (a RawJson's).
  void raw(std::string_view text) {
    separate();
    out_ += text;
  }

  std::string& out() { return out_; }

 private:
  void value_signed(std::int64_t v);
  void value_unsigned(std::uint64_t v);
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// Compact text of a value.
void write_compact(std::string& out, const Json& value);
std::string to_compact(const Json& value);
// Text indented by two spaces per level, `"name": value`, empty containers as `[]` and `{}`,
// ending with a line feed.
std::string to_pretty(const Json& value);

}  // namespace kelpo::core::json
