#include "app/updater/updater.hpp"

#include <cstdlib>

#include "app/updater/minisign.hpp"
#include "app/updater/release_signature.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::updater {

UpdaterSettings built_in_settings() {
  UpdaterSettings settings;
  const char* moved = std::getenv("KELPO_UPDATE_URL");
  settings.endpoints.emplace_back(moved && *moved ? moved : KELPO_UPDATE_ENDPOINT);
  settings.pubkey = KELPO_UPDATE_PUBKEY;
  return settings;
}

std::string settings_json(const UpdaterSettings& settings) {
  namespace json = core::json;
  json::Object object = json::Object::in_insertion_order();
  json::Array endpoints;
  for (const auto& endpoint : settings.endpoints) endpoints.push_back(json::Json(endpoint));
  object.set("endpoints", json::Json(std::move(endpoints)));
  object.set("pubkey", settings.pubkey);
  json::Object windows = json::Object::in_insertion_order();
  windows.set("installMode", settings.install_mode);
  object.set("windows", json::Json(std::move(windows)));
  return json::to_compact(json::Json(std::move(object)));
}

std::string_view target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
  return "";
#endif
}

std::string expand_endpoint(std::string_view endpoint, std::string_view target,
                            std::string_view arch, std::string_view version) {
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", version}};
  std::string out;
  std::size_t at = 0;
  while (at < endpoint.size()) {
    bool replaced = false;
    for (const auto& [placeholder, value] : fills) {
      if (endpoint.substr(at).starts_with(placeholder)) {
        out += value;
        at += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += endpoint[at++];
  }
  return out;
}

std::vector<std::string> Updater::check_urls() const {
  std::vector<std::string> urls;
  if (!configured()) return urls;
  for (const auto& endpoint : settings_.endpoints) {
    urls.push_back(expand_endpoint(endpoint, target(), arch(), version_));
  }
  return urls;
}

std::expected<Signature, std::string> Updater::check_release(const Release& release,
                                                             const SemanticVersion& running) const {
  if (settings_.pubkey.empty()) return std::unexpected(std::string("no update key is set"));
  auto key = parse_public_key_setting(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  return check_release_signature(*key, release, running, Platform{target(), arch()});
}

std::expected<void, std::string> Updater::verify_package(
    const Release& release, const SemanticVersion& running,
    const std::filesystem::path& package) const {
  auto signature = check_release(release, running);
  if (!signature) return std::unexpected(signature.error());
  // The key parsed above.
  return verify_file(*parse_public_key_setting(settings_.pubkey), *signature, package);
}

}  // namespace kelpo::app::updater
