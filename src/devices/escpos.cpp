#include "devices/escpos.hpp"

#include <algorithm>

#include "devices/text.hpp"
#include "devices/utf8.hpp"

namespace kelpo::devices::escpos {
namespace {

std::uint8_t cp1252(char32_t c) {
  if (c < 0x20 || c == 0x7F) return '?';  // commands come from the builders only
  if (c < 0x7F) return static_cast<std::uint8_t>(c);
  if (c >= 0xA0 && c <= 0xFF) return static_cast<std::uint8_t>(c);
  switch (c) {
    case 0x2013:
      return 0x96;
    case 0x2014:
      return 0x97;
    case 0x2018:
      return 0x91;
    case 0x2019:
      return 0x92;
    case 0x201C:
      return 0x93;
    case 0x201D:
      return 0x94;
    case 0x2022:
      return 0x95;
    case 0x2026:
      return 0x85;
    case 0x20AC:
      return 0x80;
    default:
      return '?';
  }
}

std::size_t leading_spaces(std::string_view text) {
  const auto n = text.find_first_not_of(' ');
  return n == std::string_view::npos ? text.size() : n;
}

}  // namespace

std::size_t width_for_paper(std::int64_t paper_mm) { return paper_mm < 59 ? 32 : 48; }

Bytes encode_cp1252(std::string_view text) {
  Bytes out;
  for (const auto& s : utf8::decode(text)) out.push_back(cp1252(s.value));
  return out;
}

Bytes drawer_pulse() { return Bytes(std::begin(cmd::kDrawerPulse), std::end(cmd::kDrawerPulse)); }

void Doc::start() {
  raw(cmd::kInit);
  raw(cmd::kCodePage1252);
}

void Doc::double_size() {
  raw(cmd::kDoubleSize);
  scale_ = 2;
}

void Doc::normal_size() {
  raw(cmd::kNormalSize);
  scale_ = 1;
}

void Doc::feed_and_cut(std::uint8_t lines) {
  bytes_.insert(bytes_.end(), {0x1B, 0x64, lines});
  raw(cmd::kPartialCut);
}

void Doc::text(std::string_view text) {
  const Bytes encoded = encode_cp1252(text);
  bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
}

void Doc::text_line(std::string_view line) {
  if (line.empty()) {
    line_feed();
    return;
  }
  const std::size_t indent = leading_spaces(line);
  const std::size_t w = columns();
  const std::size_t wrap_width = w > indent ? w - indent : 1;
  for (const auto& part : text::wrap(line.substr(indent), wrap_width)) {
    bytes_.insert(bytes_.end(), indent, ' ');
    text(part);
    line_feed();
  }
}

void Doc::two_columns(std::string_view left, std::string_view right) {
  const std::size_t w = columns();
  const std::size_t r = text::length(right);
  const std::size_t indent = leading_spaces(left);
  const std::string pad(indent, ' ');
  std::vector<std::string> lines;
  for (auto& part :
       text::wrap(left.substr(indent), std::max<std::size_t>(w > indent ? w - indent : 0, 1))) {
    lines.push_back(pad + part);
  }
  std::string last;
  if (!lines.empty()) {
    last = std::move(lines.back());
    lines.pop_back();
  }
  if (w < text::length(last) + 1 + r) {
    lines.push_back(std::move(last));
    last.clear();
  }
  for (const auto& line : lines) {
    text(line);
    line_feed();
  }
  text(last);
  const std::size_t used = text::length(last) + r;
  bytes_.insert(bytes_.end(), w > used ? w - used : 1, ' ');
  text(right);
  line_feed();
}

void Doc::rule(char c) {
  bytes_.insert(bytes_.end(), columns(), static_cast<std::uint8_t>(c));
  line_feed();
}

}  // namespace kelpo::devices::escpos
