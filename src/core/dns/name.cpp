#include "core/dns/name.hpp"

#include "core/text.hpp"

namespace kelpo::core::dns {

std::expected<Name, std::string> Name::parse(std::string_view dotted) {
  Name name;
  if (dotted.ends_with('.')) dotted.remove_suffix(1);
  if (dotted.empty()) return name;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = dotted.find('.', start);
    name.labels.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (auto ok = name.check(); !ok) return std::unexpected(ok.error());
  return name;
}

Name Name::child(std::string label) const {
  Name name;
  name.labels.reserve(labels.size() + 1);
  name.labels.push_back(std::move(label));
  name.labels.insert(name.labels.end(), labels.begin(), labels.end());
  return name;
}

std::string Name::to_text() const {
  if (labels.empty()) return ".";
  std::string text;
  for (const auto& label : labels) {
    for (char c : label) {
      if (c == '.' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    text.push_back('.');
  }
  return text;
}

std::size_t Name::wire_length() const {
  std::size_t length = 1;
  for (const auto& label : labels) length += 1 + label.size();
  return length;
}

std::expected<void, std::string> Name::check() const {
  for (const auto& label : labels) {
    if (label.empty()) return std::unexpected("empty label in a name");
    if (label.size() > kMaxLabelBytes) return std::unexpected("label longer than 63 bytes");
  }
  if (wire_length() > kMaxNameBytes) return std::unexpected("name longer than 255 bytes");
  return {};
}

bool operator==(const Name& a, const Name& b) {
  if (a.labels.size() != b.labels.size()) return false;
  for (std::size_t i = 0; i < a.labels.size(); ++i) {
    if (!text::ascii_iequal(a.labels[i], b.labels[i])) return false;
  }
  return true;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that the limit
  // falls into; that character is left out whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace kelpo::core::dns
