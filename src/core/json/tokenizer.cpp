#include "core/json/tokenizer.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/text.hpp"

namespace kelpo::core::json {

namespace {

using text::hex_value;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence starting at `p` (first byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, std::size_t available) {
  const Utf8Lead lead = utf8_lead(p[0]);
  if (lead.length == 0 || available < lead.length) return 0;
  if (p[1] < lead.low || p[1] > lead.high) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
  }
  return lead.length;
}

}  // namespace

Utf8Lead utf8_lead(unsigned char first) {
  Utf8Lead lead;
  if (first >= 0xc2 && first <= 0xdf) {
    lead.length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    lead.length = 3;
    if (first == 0xe0) lead.low = 0xa0;   // no overlong forms
    if (first == 0xed) lead.high = 0x9f;  // no encoded surrogates
  } else if (first >= 0xf0 && first <= 0xf4) {
    lead.length = 4;
    if (first == 0xf0) lead.low = 0x90;
    if (first == 0xf4) lead.high = 0x8f;  // nothing above U+10FFFF
  }
  return lead;
}

void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

bool Tokenizer::fail(std::string_view message, std::size_t end, FailureClass failure_class) {
  failure_.message.assign(message);
  failure_.failure_class = failure_class;
  failure_.end = end;
  return false;
}

void Tokenizer::locate(std::size_t end, std::size_t& line, std::size_t& column) const {
  line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  column = end - line_start;
}

bool Tokenizer::enter() {
  if (depth_ + 1 >= depth_limit) return fail_peek(msg::recursion_limit);
  ++depth_;
  ++pos_;
  return true;
}

Tokenizer::Step Tokenizer::object_next(bool first) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    return Step::end;
  }
  if (!first) {
    if (c == ',') {
      ++pos_;
      c = peek();
      if (c == '}') return fail_peek(msg::trailing_comma), Step::error;
      if (c == -1) return fail_peek(msg::eof_value), Step::error;
    } else if (c == -1) {
      return fail_peek(msg::eof_object), Step::error;
    } else {
      return fail_peek(msg::expected_object_comma), Step::error;
    }
  }
  if (c == '"') return Step::item;
  if (c == -1) return fail_peek(msg::eof_object), Step::error;
  return fail_peek(msg::key_must_be_string), Step::error;
}

bool Tokenizer::expect_colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  return fail_peek(c == -1 ? msg::eof_object : msg::expected_colon);
}

Tokenizer::Step Tokenizer::array_next(bool first) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return Step::end;
  }
  if (c == -1) return fail_peek(msg::eof_list), Step::error;
  if (first) return Step::item;
  if (c != ',') return fail_peek(msg::expected_list_comma), Step::error;
  ++pos_;
  c = peek();
  if (c == ']') return fail_peek(msg::trailing_comma), Step::error;
  if (c == -1) return fail_peek(msg::eof_value), Step::error;
  return Step::item;
}

bool Tokenizer::array_close() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail_peek(msg::eof_list);
  if (c == ',') {
    ++pos_;
    c = peek();
    return fail_peek(c == ']' ? msg::trailing_comma : msg::trailing_characters);
  }
  return fail_peek(msg::trailing_characters);
}

bool Tokenizer::finish() {
  if (peek() == -1) return true;
  return fail_peek(msg::trailing_characters);
}

bool Tokenizer::read_hex4(unsigned& value) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_consumed(msg::eof_string);
  }
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(text_[pos_]);
    ++pos_;
    if (h < 0) return fail_consumed(msg::invalid_escape);
    value = value * 16 + static_cast<unsigned>(h);
  }
  return true;
}

// The cursor is just after the backslash.
bool Tokenizer::read_escape(std::string* out) {
  if (pos_ >= text_.size()) return fail_consumed(msg::eof_string);
  const char c = text_[pos_++];
  char plain;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      unsigned cp;
      if (!read_hex4(cp)) return false;
      if (cp >= 0xdc00 && cp <= 0xdfff) return fail_consumed(msg::lone_surrogate);
      if (cp >= 0xd800 && cp <= 0xdbff) {
        if (pos_ >= text_.size()) return fail_consumed(msg::eof_string);
        if (text_[pos_] != '\\') return ++pos_, fail_consumed(msg::end_of_hex_escape);
        ++pos_;
        if (pos_ >= text_.size()) return fail_consumed(msg::eof_string);
        if (text_[pos_] != 'u') return ++pos_, fail_consumed(msg::end_of_hex_escape);
        ++pos_;
        unsigned low;
        if (!read_hex4(low)) return false;
        if (low < 0xdc00 || low > 0xdfff) return fail_consumed(msg::lone_surrogate);
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
      }
      if (out) append_utf8(*out, cp);
      return true;
    }
    default:
      return fail_consumed(msg::invalid_escape);
  }
  if (out) *out += plain;
  return true;
}

// Scans a string from its opening quote. Without escapes nothing is copied and [start, pos-1)
// is its content; with escapes the content is decoded into `out` (when given).
bool Tokenizer::scan_string(std::string* out, bool& escaped, std::size_t& start) {
  ++pos_;  // opening quote
  start = pos_;
  escaped = false;
  std::size_t run = pos_;  // start of the bytes not yet copied to `out`
  const std::size_t size = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  while (true) {
    // Fast run over plain ASCII.
    while (pos_ < size) {
      const unsigned char c = bytes[pos_];
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= size) return fail_consumed(msg::eof_string);
    const unsigned char c = bytes[pos_];
    if (c == '"') {
      if (escaped && out) out->append(text_.data() + run, pos_ - run);
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (out) {
        if (!escaped) out->clear();
        out->append(text_.data() + run, pos_ - run);
      }
      escaped = true;
      ++pos_;
      if (!read_escape(out)) return false;
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_consumed(msg::control_character);
    }
    const std::size_t length = utf8_sequence(bytes + pos_, size - pos_);
    if (length == 0) {
      ++pos_;
      return fail_consumed(msg::invalid_code_point);
    }
    pos_ += length;
  }
}

bool Tokenizer::read_string(std::string& out) {
  bool escaped;
  std::size_t start;
  out.clear();
  if (!scan_string(&out, escaped, start)) return false;
  if (!escaped) out.assign(text_.data() + start, pos_ - 1 - start);
  return true;
}

bool Tokenizer::read_key(std::string_view& out, std::string& scratch) {
  bool escaped;
  std::size_t start;
  if (!scan_string(&scratch, escaped, start)) return false;
  out = escaped ? std::string_view(scratch) : text_.substr(start, pos_ - 1 - start);
  return true;
}

bool Tokenizer::lex_number(bool want_value, Number& out) {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= size) return fail_consumed(msg::eof_value);
  std::uint64_t significand = 0;
  bool overflow = false;
  const char first = text_[pos_++];
  if (first == '0') {
    if (pos_ < size && is_digit(text_[pos_])) return fail_peek(msg::invalid_number);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (pos_ < size && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_consumed(msg::invalid_number);
  }
  bool is_float = overflow;
  if (pos_ < size && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= size) return fail_peek(msg::eof_value);
    if (!is_digit(text_[pos_])) return fail_peek(msg::invalid_number);
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) return fail_peek(msg::eof_value);
    if (!is_digit(text_[pos_])) return fail_peek(msg::invalid_number);
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  if (!want_value) return true;
  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::u64;
      out.u = significand;
      return true;
    }
    // -0 and anything below the signed range are floating point.
    if (significand != 0 && significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out.kind = Number::Kind::i64;
      out.i = significand == static_cast<std::uint64_t>(INT64_MAX) + 1
                  ? INT64_MIN
                  : -static_cast<std::int64_t>(significand);
      return true;
    }
  }
  // strtod needs a terminated copy; numbers are short.
  const std::size_t length = pos_ - start;
  char small[64];
  std::string large;
  const char* begin;
  if (length < sizeof small) {
    std::memcpy(small, text_.data() + start, length);
    small[length] = '\0';
    begin = small;
  } else {
    large.assign(text_.data() + start, length);
    begin = large.c_str();
  }
  const double value = std::strtod(begin, nullptr);
  if (std::isinf(value)) return fail_consumed(msg::number_out_of_range);
  out.kind = Number::Kind::f64;
  out.f = value;
  return true;
}

bool Tokenizer::read_number(Number& out) { return lex_number(true, out); }

bool Tokenizer::read_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail_consumed(msg::eof_value);
    if (text_[pos_++] != expected) return fail_consumed(msg::expected_ident);
  }
  return true;
}

bool Tokenizer::skip_value() {
  // One bit per open container: 1 for an object, 0 for an array.
  std::string open;
  Number ignored;
  while (true) {
    // Read one value start.
    int c = peek();
    switch (c) {
      case -1:
        return fail_peek(msg::eof_value);
      case '"': {
        bool escaped;
        std::size_t start;
        if (!scan_string(nullptr, escaped, start)) return false;
        break;
      }
      case 't':
        if (!read_literal("true")) return false;
        break;
      case 'f':
        if (!read_literal("false")) return false;
        break;
      case 'n':
        if (!read_literal("null")) return false;
        break;
      case '[': {
        if (depth_ + static_cast<int>(open.size()) + 1 >= depth_limit) {
          return fail_peek(msg::recursion_limit);
        }
        ++pos_;
        const Step step = array_next(true);
        if (step == Step::error) return false;
        if (step == Step::end) break;
        open += '[';
        continue;
      }
      case '{': {
        if (depth_ + static_cast<int>(open.size()) + 1 >= depth_limit) {
          return fail_peek(msg::recursion_limit);
        }
        ++pos_;
        const Step step = object_next(true);
        if (step == Step::error) return false;
        if (step == Step::end) break;
        open += '{';
        bool escaped;
        std::size_t start;
        if (!scan_string(nullptr, escaped, start) || !expect_colon()) return false;
        continue;
      }
      default:
        if (c == '-' || is_digit(c)) {
          if (!lex_number(false, ignored)) return false;
          break;
        }
        return fail_peek(msg::expected_value);
    }
    // After a complete value: close containers or move to the next element or member.
    while (true) {
      if (open.empty()) return true;
      if (open.back() == '[') {
        const Step step = array_next(false);
        if (step == Step::error) return false;
        if (step == Step::end) {
          open.pop_back();
          continue;
        }
        break;
      }
      const Step step = object_next(false);
      if (step == Step::error) return false;
      if (step == Step::end) {
        open.pop_back();
        continue;
      }
      bool escaped;
      std::size_t start;
      if (!scan_string(nullptr, escaped, start) || !expect_colon()) return false;
      break;
    }
  }
}

bool Tokenizer::describe_value(std::string& found) {
  const int c = peek();
  switch (c) {
    case '"': {
      std::string text;
      if (!read_string(text)) return false;
      found = describe_string(text);
      return true;
    }
    case 't':
      if (!read_literal("true")) return false;
      found = describe_bool(true);
      return true;
    case 'f':
      if (!read_literal("false")) return false;
      found = describe_bool(false);
      return true;
    case 'n':
      if (!read_literal("null")) return false;
      found = "null";
      return true;
    case '[':
      found = "sequence";
      return true;
    case '{':
      found = "map";
      return true;
    case -1:
      return fail_peek(msg::eof_value);
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
        found = n.kind == Number::Kind::u64   ? describe_unsigned(n.u)
                : n.kind == Number::Kind::i64 ? describe_signed(n.i)
                                              : describe_float(n.f);
        return true;
      }
      return fail_peek(msg::expected_value);
  }
}

}  // namespace kelpo::core::json
