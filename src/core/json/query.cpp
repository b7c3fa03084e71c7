#include "core/json/query.hpp"

#include "core/json/tokenizer.hpp"
#include "core/text.hpp"

namespace kelpo::core::json {

namespace {

// Invalid UTF-8 sequences become U+FFFD, as the form encoding's decoding does.
std::string to_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const auto [length, low, high] = utf8_lead(c);
    // Take the longest well-formed prefix; a broken sequence is one replacement character.
    std::size_t good = length == 0 ? 0 : 1;
    if (length > 0 && i + 1 < size && p[i + 1] >= low && p[i + 1] <= high) {
      good = 2;
      while (good < length && i + good < size && (p[i + good] & 0xc0) == 0x80) ++good;
    }
    if (length > 0 && good == length) {
      out.append(bytes, i, length);
      i += length;
    } else {
      append_utf8(out, 0xfffd);
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> split_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    pairs.emplace_back(to_utf8(text::percent_decode(name, true)),
                       to_utf8(text::percent_decode(value, true)));
  }
  return pairs;
}

std::optional<std::string> parse_query_integer(std::string_view text, std::int64_t& out) {
  if (text.empty()) return "cannot parse integer from empty string";
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return "invalid digit found in string";
  }
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // Left to right, the first fault found is the one reported.
  for (char c : text) {
    if (c < '0' || c > '9') return "invalid digit found in string";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      return negative ? "number too small to fit in target type"
                      : "number too large to fit in target type";
    }
    magnitude = magnitude * 10 + digit;
  }
  out = negative ? (magnitude == (std::uint64_t{1} << 63) ? INT64_MIN
                                                          : -static_cast<std::int64_t>(magnitude))
                 : static_cast<std::int64_t>(magnitude);
  return std::nullopt;
}

}  // namespace kelpo::core::json
