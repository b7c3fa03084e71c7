#include "app/updater/release_signature.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"

namespace kelpo::app::updater {

std::expected<SignedRelease, std::string> signed_release(std::string_view trusted_comment) {
  SignedRelease names;
  std::vector<std::string_view> seen;
  while (!trusted_comment.empty()) {
    const auto end = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, end);
    const auto name = field.substr(0, field.find(':'));
    // A field given twice would be read by whichever copy the reader happened to keep.
    if (!name.empty() && std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return std::unexpected("the package's signature names the field " + std::string(name) +
                             " twice");
    }
    seen.push_back(name);
    if (field.starts_with("version:")) names.version = std::string(field.substr(8));
    if (field.starts_with("file:")) names.file = std::string(field.substr(5));
    if (field.starts_with("target:")) names.target = std::string(field.substr(7));
    if (field.starts_with("arch:")) names.arch = std::string(field.substr(5));
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return names;
}

std::string package_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  if (slash != std::string_view::npos) url.remove_prefix(slash + 1);
  return core::text::percent_decode(url, false);
}

std::expected<Signature, std::string> check_release_signature(const PublicKey& key,
                                                              const Release& release,
                                                              const SemanticVersion& running,
                                                              Platform platform) {
  auto file = base64_decode(release.signature);
  if (!file) return std::unexpected("signature: " + file.error());
  auto signature = read_signature(key, *file);
  if (!signature) return signature;
  const auto read = signed_release(signature->trusted_comment);
  if (!read) return std::unexpected(read.error());
  const SignedRelease& names = *read;
  if (names.version.empty()) {
    return std::unexpected(std::string("the package's signature names no version"));
  }
  if (names.version != release.version) {
    return std::unexpected("the package is signed as version " + names.version + ", not " +
                           release.version);
  }
  const auto file_name = package_file_name(release.url);
  if (names.file != file_name) {
    return std::unexpected("the package is signed as file " +
                           (names.file.empty() ? std::string("(none)") : names.file) + ", not " +
                           file_name);
  }
  const auto version = parse_version(names.version);
  if (!version || *version <= running) {
    return std::unexpected("the package's signed version " + names.version + " is not newer than " +
                           running.text());
  }
  // A program of another platform would be installed over this one and never start again.
  if (names.target.empty() || names.arch.empty()) {
    return std::unexpected(std::string("the package's signature names no target or architecture"));
  }
  if (names.target != platform.target || names.arch != platform.arch) {
    return std::unexpected("the package is signed for " + names.target + "/" + names.arch +
                           ", not " + std::string(platform.target) + "/" +
                           std::string(platform.arch));
  }
  return signature;
}

}  // namespace kelpo::app::updater
