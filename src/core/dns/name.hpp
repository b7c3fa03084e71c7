#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Domain names as DNS carries them: a sequence of labels of raw bytes. Multicast DNS allows any
// UTF-8 in a label, dots included (a service instance "Joe's Bar. Inc" is one label), so a name
// is kept as its labels and never as one dotted text.
namespace kelpo::core::dns {

inline constexpr std::size_t kMaxLabelBytes = 63;
// Wire length of a whole name: its labels with their length bytes and the closing zero byte.
inline constexpr std::size_t kMaxNameBytes = 255;

struct Name {
  std::vector<std::string> labels;  // most specific first; the root is the empty list

  // Reads a plain dotted name such as "_kelpo._tcp.local." (a final dot is optional). The
  // text has no escapes, so it cannot hold a label with a dot in it; build those with `child`.
  static std::expected<Name, std::string> parse(std::string_view dotted);

  // This name with `label` put in front (the label must be valid; see `check`).
  Name child(std::string label) const;

  // Labels joined by dots with a final dot; a dot or backslash inside a label is written with a
  // backslash before it, as DNS presentation text does.
  std::string to_text() const;

  // Bytes the name takes on the wire without compression.
  std::size_t wire_length() const;

  // An empty label, a label above 63 bytes or a name above 255 bytes: the reason, else nothing.
  std::expected<void, std::string> check() const;

  // Names compare with ASCII letters folded; other bytes (UTF-8 included) must match exactly.
  friend bool operator==(const Name& a, const Name& b);
};

// The longest start of `text` that fits in `max_bytes` and ends on a UTF-8 character boundary,
// so a cut never splits a multi-byte character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace kelpo::core::dns
