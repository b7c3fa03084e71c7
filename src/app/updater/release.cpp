#include "app/updater/release.hpp"

#include "core/json/read.hpp"

namespace kelpo::app::updater {

std::expected<std::optional<Release>, std::string> offered_release(
    std::string_view body, const SemanticVersion& running) {
  auto release = json::read<Release>(body);
  if (!release) return std::unexpected("the release description: " + release.error().text());
  const auto version = parse_version(release->version);
  if (!version) return std::unexpected("the release's version is not readable: " + release->version);
  if (*version <= running) return std::optional<Release>();
  if (!release->url.starts_with("https://")) {
    return std::unexpected(std::string("the package is not offered over HTTPS"));
  }
  return std::optional<Release>(std::move(*release));
}

}  // namespace kelpo::app::updater
