#include "core/dns/txt.hpp"

#include "core/text.hpp"

namespace kelpo::core::dns {

namespace {
constexpr std::size_t kMaxTxtString = 255;
}

std::expected<TxtRecord, std::string> make_txt(const std::vector<TxtEntry>& entries) {
  TxtRecord txt;
  for (const auto& entry : entries) {
    if (entry.key.empty()) return std::unexpected("empty TXT key");
    if (entry.key.size() + 1 > kMaxTxtString) return std::unexpected("TXT key too long");
    for (char c : entry.key) {
      if (c < 0x20 || c > 0x7E || c == '=') {
        return std::unexpected("TXT key \"" + entry.key + "\" is not printable ASCII without '='");
      }
    }
    const std::size_t room = kMaxTxtString - entry.key.size() - 1;
    txt.strings.push_back(entry.key + "=" + std::string(cut_utf8(entry.value, room)));
  }
  return txt;
}

std::optional<std::string> txt_value(const TxtRecord& txt, std::string_view key) {
  for (const auto& s : txt.strings) {
    const std::size_t eq = s.find('=');
    const std::string_view k = std::string_view(s).substr(0, eq);
    if (!text::ascii_iequal(k, key)) continue;
    if (eq == std::string::npos) return std::string();
    return s.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace kelpo::core::dns
