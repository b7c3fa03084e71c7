#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/error.hpp"

namespace kelpo::core::json {

// A number as written: a non-negative integer that fits 64 bits without sign, a negative integer
// that fits 64 bits with sign, or anything else (fraction, exponent, `-0`, out of integer range),
// which is held as a double.
struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 };
  Kind kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// Where a tokenizer stopped, with the message and class of the failure.
struct TokenFailure {
  std::string message;
  FailureClass failure_class = FailureClass::malformed;
  std::size_t end = 0;  // bytes before the failure point; the column counts them on its line
};

// A pull tokenizer over JSON text. The readers drive it value by value; every method that can
// fail returns false and leaves the failure in `failure()`. Strings are checked for well-formed
// UTF-8 and escapes (surrogate pairs included) wherever they stand, also in skipped values.
class Tokenizer {
 public:
  // Opening an array or object at this depth fails: 127 levels are read, the 128th is refused.
  static constexpr int depth_limit = 128;

  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Skips white space and gives the next byte without consuming it, or -1 at the end.
  int peek() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void bump() { ++pos_; }
  std::size_t pos() const { return pos_; }
  std::string_view text() const { return text_; }

  // Failures. `fail_peek` blames the byte under the cursor, `fail_consumed` what was read.
  bool fail(std::string_view message, std::size_t end,
            FailureClass failure_class = FailureClass::malformed);
  bool fail_peek(std::string_view message) {
    return fail(message, pos_ < text_.size() ? pos_ + 1 : pos_);
  }
  bool fail_consumed(std::string_view message) { return fail(message, pos_); }
  bool fail_shape(std::string message) {
    failure_.message = std::move(message);
    failure_.failure_class = FailureClass::shape;
    failure_.end = pos_;
    return false;
  }
  const TokenFailure& failure() const { return failure_; }
  // Line and column (both from 1) of a failure end offset.
  void locate(std::size_t end, std::size_t& line, std::size_t& column) const;

  // Nesting: `enter` is called on `[` or `{` (not yet consumed) and consumes it.
  bool enter();
  void leave() { --depth_; }

  // Object members: after `{` (first = true) or after a member's value. Gives `item` when a
  // member name follows (cursor on its `"`), `end` when `}` was consumed.
  enum class Step : std::uint8_t { item, end, error };
  Step object_next(bool first);
  bool expect_colon();
  // Array elements: after `[` (first = true) or after an element. `end` consumes `]`.
  Step array_next(bool first);
  // After the last element a fixed-length array form may hold: `]` is consumed; anything else
  // is a trailing comma or trailing characters.
  bool array_close();
  // After the top-level value: only white space may follow.
  bool finish();

  // Scalars; the cursor is on the value's first byte.
  bool read_string(std::string& out);
  // A member name: a view of the text when it holds no escape, else decoded into `scratch`.
  bool read_key(std::string_view& out, std::string& scratch);
  bool read_number(Number& out);
  bool read_literal(std::string_view word);  // "true", "false" or "null"
  // Skips any one value, checking it is well-formed, without building it. It keeps its open
  // containers in a string rather than on the call stack; its levels count toward the limit.
  bool skip_value();

  // Describes the value under the cursor for an "invalid type" message and consumes it; gives
  // false when the value is malformed (then the failure is the syntax failure).
  bool describe_value(std::string& found);

 private:
  bool scan_string(std::string* out, bool& escaped, std::size_t& start);
  bool read_escape(std::string* out);
  bool read_hex4(unsigned& value);
  bool lex_number(bool want_value, Number& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  TokenFailure failure_;
};

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, unsigned code_point);

// What a byte promises as the first of a multi-byte UTF-8 sequence: the sequence's length (0
// when it starts none: ASCII, a continuation byte, C0, C1, F5..FF) and the range its second byte
// must fall in, which shuts out overlong forms, surrogates and anything above U+10FFFF.
struct Utf8Lead {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
};
Utf8Lead utf8_lead(unsigned char first);

}  // namespace kelpo::core::json
