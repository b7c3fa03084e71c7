#include "hub/routes/photo_cache.hpp"

namespace kelpo::hub::routes::photo_cache {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string entity_tag(std::string_view product_id, std::int64_t version, bool thumb) {
  std::string tag = "\"";
  tag.append(product_id).append("-").append(std::to_string(version));
  if (thumb) tag.append("-thumb");
  tag.push_back('"');
  return tag;
}

std::string_view cache_control(std::optional<std::int64_t> asked_version,
                               std::int64_t served_version) {
  if (asked_version == served_version) return "private, max-age=31536000, immutable";
  return "private, no-cache";
}

bool matches(std::optional<std::string_view> if_none_match, std::string_view tag) {
  if (!if_none_match) return false;
  for (const char c : *if_none_match) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  std::string_view rest = *if_none_match;
  for (;;) {
    const auto comma = rest.find(',');
    if (trimmed(rest.substr(0, comma)) == tag) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace kelpo::hub::routes::photo_cache
