#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Semantic versions as release descriptions and the program carry them: "MAJOR.MINOR.PATCH"
// with an optional "-pre.release" (build metadata after "+" is read and ignored, as it does not
// order). Pure; any thread.
namespace kelpo::app::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // empty for a release

  // Releases order by their numbers; a pre-release comes before the release of its numbers,
  // and pre-releases order identifier by identifier (numeric ones numerically, and below text).
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// None for anything but a well-formed version (no leading zeros, no blanks, no "v" prefix).
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace kelpo::app::updater
