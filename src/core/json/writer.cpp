#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>

namespace kelpo::core::json {

namespace {

// 0: written as itself; otherwise the letter of a two-character escape or 'u'.
constexpr char escape_of(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return c < 0x20 ? 'u' : 0;
  }
}

void append_unsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

void append_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

void write_pretty(std::string& out, const Json& value, int indent) {
  const auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (value.is_array()) {
    const Array& items = value.as_array();
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      newline(indent + 1);
      write_pretty(out, items[i], indent + 1);
    }
    newline(indent);
    out += ']';
  } else if (value.is_object()) {
    const Object& object = value.as_object();
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const Member& m : object) {
      if (!first) out += ',';
      first = false;
      newline(indent + 1);
      append_quoted(out, m.name);
      out += ": ";
      write_pretty(out, m.value, indent + 1);
    }
    newline(indent);
    out += '}';
  } else {
    write_compact(out, value);
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char e = escape_of(c);
    if (e == 0) continue;
    out.append(text.data() + run, i - run);
    out += '\\';
    out += e;
    if (e == 'u') {
      out += "00";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += format_double(value);
}

void Writer::value_signed(std::int64_t v) {
  separate();
  append_signed(out_, v);
}

void Writer::value_unsigned(std::uint64_t v) {
  separate();
  append_unsigned(out_, v);
}

void Writer::value(const Json& v) {
  separate();
  write_compact(out_, v);
}

void write_compact(std::string& out, const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null:
      out += "null";
      return;
    case Json::Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      return;
    case Json::Kind::unsigned_integer:
      append_unsigned(out, value.as_unsigned());
      return;
    case Json::Kind::signed_integer:
      append_signed(out, value.as_signed());
      return;
    case Json::Kind::floating:
      append_double(out, value.as_double());
      return;
    case Json::Kind::string:
      append_quoted(out, value.as_string());
      return;
    case Json::Kind::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, item);
      }
      out += ']';
      return;
    }
    case Json::Kind::object: {
      out += '{';
      bool first = true;
      for (const Member& m : value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, m.name);
        out += ':';
        write_compact(out, m.value);
      }
      out += '}';
      return;
    }
    case Json::Kind::raw:
      out += value.as_raw().text;
      return;
  }
}

std::string to_compact(const Json& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

std::string to_pretty(const Json& value) {
  std::string out;
  write_pretty(out, value, 0);
  out += '\n';
  return out;
}

}  // namespace kelpo::core::json
