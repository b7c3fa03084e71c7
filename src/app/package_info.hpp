#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// The application's identity as the shell's app commands and the updater read it. Fixed when
// the program is built; the version text is parsed once, on first use.
namespace kelpo::app {

// A semantic version (major.minor.patch, an optional pre-release after "-" and build metadata
// after "+"). Ordered by precedence: numbers first, a pre-release below its release, pre-release
// identifiers compared one by one (numeric ones as numbers, below alphanumeric ones). Build
// metadata plays no part: versions that differ only there are equal.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // "" for a release: "rc.1" in "1.0.0-rc.1"
  std::string build;        // "" when none: "linux" in "1.0.0+linux"

  std::string text() const;
  // Precedence; two versions that differ only in build metadata are equivalent.
  std::weak_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const {
    return (*this <=> other) == std::weak_ordering::equivalent;
  }
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading zeros in numbers, no empty
// identifier, only ASCII letters, digits and "-" in identifiers. Answers why it refused.
std::expected<SemanticVersion, std::string> parse_version(std::string_view text);

struct PackageInfo {
  std::string name;          // the product name, "kelpo"
  SemanticVersion version;   // 0.1.4
  std::string authors;       // the maker
  std::string description;   // "kelpo point of sale"
  std::string package_name;  // "kelpo"
  std::string identifier;    // "com.kelpo.pos", after which the app data folder is named
};

// The one package information of this build. The first call parses the built-in version text;
// a text that does not parse stops the program, since no window may open without an identity.
// Any thread.
const PackageInfo& package_info();

}  // namespace kelpo::app
