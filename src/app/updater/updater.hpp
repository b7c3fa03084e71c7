#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/package_info.hpp"
#include "app/updater/minisign.hpp"
#include "app/updater/release.hpp"

// The updater's settings and its one safety rule: a downloaded package is handed to the
// installer only after its minisign signature verified against the built-in public key.
// Nothing is downloaded here (see update_module.hpp). The address template and the key are
// fixed when the program is built; only the address may be pointed elsewhere at run time
// (KELPO_UPDATE_URL, as KELPO_ONLINE_URL does for the online service), never the key.
namespace kelpo::app::updater {

inline constexpr std::string_view kPathTemplate =
    "/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}";
inline constexpr std::string_view kInstallMode = "passive";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS address templates
  std::string pubkey;                  // Base64 of the minisign public key file
  std::string install_mode = std::string(kInstallMode);
};

// The settings this program was built with: the address template on the maker's update server
// (or KELPO_UPDATE_URL when set) and the build's public key.
UpdaterSettings built_in_settings();

// The `updater` plugin settings as JSON: {endpoints, pubkey, windows: {installMode}}.
std::string settings_json(const UpdaterSettings& settings);

// "linux", "darwin" or "windows"; "x86", "x86_64", "arm" or "aarch64" (empty when other).
std::string_view target();
std::string_view arch();

// Every "{{target}}", "{{arch}}" and "{{current_version}}" replaced.
std::string expand_endpoint(std::string_view endpoint, std::string_view target,
                            std::string_view arch, std::string_view version);

class Updater {
 public:
  Updater(UpdaterSettings settings, std::string version)
      : settings_(std::move(settings)), version_(std::move(version)) {}

  // Whether an update can be looked for at all: an endpoint and a key are set.
  bool configured() const { return !settings_.endpoints.empty() && !settings_.pubkey.empty(); }
  // The addresses to ask, expanded for this platform and version, in order.
  std::vector<std::string> check_urls() const;

  // Checks `release`'s signature before anything is downloaded: its form, the configured key,
  // and that it was signed for this version and file, newer than `running`, and for this
  // program's target and architecture (release_signature.hpp). Fails with why not.
  std::expected<Signature, std::string> check_release(const Release& release,
                                                      const SemanticVersion& running) const;
  // The same, then whether the downloaded `package` file is the one signed, read in pieces.
  // A package is handed to the installer only after this succeeded.
  std::expected<void, std::string> verify_package(const Release& release,
                                                  const SemanticVersion& running,
                                                  const std::filesystem::path& package) const;

 private:
  UpdaterSettings settings_;
  std::string version_;
};

}  // namespace kelpo::app::updater
