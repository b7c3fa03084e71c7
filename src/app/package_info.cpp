#include "app/package_info.hpp"

#include <charconv>
#include <vector>

#include "app/app_version.hpp"
#include "core/fault.hpp"

namespace kelpo::app {

namespace {


bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<std::uint64_t, std::string> number(std::string_view text, std::string_view what) {
  if (!is_digits(text)) return std::unexpected(std::string(what) + " is not a number");
  if (text.size() > 1 && text[0] == '0') {
    return std::unexpected(std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(std::string(what) + " is too large");
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::expected<void, std::string> check_identifiers(std::string_view text, std::string_view what,
                                                   bool numeric_without_zeros) {
  for (auto identifier : split(text, '.')) {
    if (identifier.empty()) return std::unexpected(std::string(what) + " has an empty identifier");
    for (char c : identifier) {
      const bool allowed =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!allowed)
        return std::unexpected(std::string(what) + " has a character outside [0-9A-Za-z-]");
    }
    if (numeric_without_zeros && is_digits(identifier) && identifier.size() > 1 &&
        identifier[0] == '0') {
      return std::unexpected(std::string(what) + " has a leading zero");
    }
  }
  return {};
}

std::weak_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A release ranks above every pre-release of the same numbers.
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::weak_ordering::equivalent;
    return a.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  const auto left = split(a, '.');
  const auto right = split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool left_number = is_digits(left[i]);
    const bool right_number = is_digits(right[i]);
    if (left_number && right_number) {
      // Equal-length digit runs without leading zeros order as their texts; a longer one is
      // larger, so no identifier needs to fit a machine word.
      if (left[i].size() != right[i].size()) return left[i].size() <=> right[i].size();
      if (auto c = left[i].compare(right[i]); c != 0) return c <=> 0;
    } else if (left_number != right_number) {
      return left_number ? std::weak_ordering::less : std::weak_ordering::greater;
    } else if (auto c = left[i].compare(right[i]); c != 0) {
      return c <=> 0;
    }
  }
  return left.size() <=> right.size();
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::weak_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre_release(pre_release, other.pre_release);
}

std::expected<SemanticVersion, std::string> parse_version(std::string_view text) {
  const auto refuse = [&](const std::string& why) {
    return std::unexpected("\"" + std::string(text) + "\" is no semantic version: " + why);
  };
  SemanticVersion version;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (auto checked = check_identifiers(version.build, "the build metadata", false); !checked) {
      return refuse(checked.error());
    }
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (auto checked = check_identifiers(version.pre_release, "the pre-release", true); !checked) {
      return refuse(checked.error());
    }
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return refuse("it needs major.minor.patch");
  const std::string_view names[] = {"the major version", "the minor version", "the patch version"};
  std::uint64_t* targets[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = number(numbers[i], names[i]);
    if (!value) return refuse(value.error());
    *targets[i] = *value;
  }
  return version;
}

const PackageInfo& package_info() {
  static const PackageInfo info = [] {
    // From the build (the project's version), so the program, its --version and this agree.
    auto version = parse_version(app_version());
    if (!version) throw core::Fault("the built-in version: " + version.error());
    return PackageInfo{
        .name = "kelpo",
        .version = std::move(*version),
        .authors = "Kelpo Systems",
        .description = "kelpo point of sale",
        .package_name = "kelpo",
        .identifier = "com.kelpo.pos",
    };
  }();
  return info;
}

}  // namespace kelpo::app
