#include "app/updater/semver.hpp"

#include <charconv>
#include <vector>

namespace kelpo::app::updater {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const auto next = text.find(at, from);
    parts.push_back(text.substr(from, next == std::string_view::npos ? next : next - from));
    if (next == std::string_view::npos) return parts;
    from = next + 1;
  }
}

bool identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-';
    if (!ok) return false;
  }
  return !all_digits(text) || text.size() == 1 || text[0] != '0';
}

std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return b.size() <=> a.size();  // a release follows its pre-releases
  const auto left = split(a, '.');
  const auto right = split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool ln = all_digits(left[i]);
    const bool rn = all_digits(right[i]);
    if (ln && rn) {
      if (auto c = *number(left[i]) <=> *number(right[i]); c != 0) return c;
    } else if (ln != rn) {
      return ln ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = left[i].compare(right[i]) <=> 0; c != 0) {
      return c;
    }
  }
  return left.size() <=> right.size();
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre(pre, other.pre);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (part.empty()) return std::nullopt;
      for (char c : part) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-')) {
          return std::nullopt;
        }
      }
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    for (auto part : split(version.pre, '.')) {
      if (!identifier(part)) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = number(numbers[0]);
  auto minor = number(numbers[1]);
  auto patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace kelpo::app::updater
