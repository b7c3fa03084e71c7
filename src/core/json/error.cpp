#include "core/json/error.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelpo::core::json {

std::string Path::text() const {
  std::string out;
  for (const PathSegment& segment : segments) {
    if (segment.is_index) {
      out += '[';
      out += std::to_string(segment.index);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += segment.member;
    }
  }
  return out;
}

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string_view ReadError::code() const {
  return failure_class == FailureClass::malformed ? "invalid_json" : "invalid_body";
}

std::string ReadError::api_message() const {
  std::string out = failure_class == FailureClass::malformed
                        ? "Failed to parse the request body as JSON: "
                        : "Failed to deserialize the JSON body into the target type: ";
  if (!path.empty()) {
    out += path.text();
    out += ": ";
  }
  out += text();
  return out;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
std::string describe_signed(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
std::string describe_float(double value) { return "floating point `" + format_double(value) + "`"; }
std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

namespace {

std::string found_but_expected(std::string_view what, std::string_view found,
                               std::string_view expected) {
  std::string out(what);
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

std::string invalid_type(std::string_view found, std::string_view expected) {
  return found_but_expected("invalid type: ", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return found_but_expected("invalid value: ", found, expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(count) + ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

std::string unknown_variant(std::string_view text, const std::string_view* names,
                            std::size_t count) {
  std::string out = "unknown variant `";
  out += text;
  out += "`, ";
  if (count == 0) return out + "there are no variants";
  out += "expected ";
  auto quoted = [&](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // sci is "d[.ddd]e[+-]xx": collect the digits and the decimal exponent.
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace kelpo::core::json
