#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The updater's settings and its one safety rule: a downloaded package is handed to the
// installer only after its minisign signature verified against the configured public key.
// Nothing is downloaded here. The update server's address template and the public key are
// settings; a build carries none, and without both the updater answers that there is no update.
namespace kelpo::app::updater {

inline constexpr std::string_view kPathTemplate =
    "/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}";
inline constexpr std::string_view kInstallMode = "passive";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS address templates
  std::string pubkey;                  // Base64 of the minisign public key file
  std::string install_mode = std::string(kInstallMode);
};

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
  using Installer = std::function<std::expected<void, std::string>(std::string_view package)>;

  Updater(UpdaterSettings settings, std::string version)
      : settings_(std::move(settings)), version_(std::move(version)) {}

  // Whether an update can be looked for at all: an endpoint and a key are set.
  bool configured() const { return !settings_.endpoints.empty() && !settings_.pubkey.empty(); }
  // The addresses to ask, expanded for this platform and version, in order.
  std::vector<std::string> check_urls() const;

  // Verifies `package` against `signature` (the Base64 of the minisign signature file, as update
  // servers publish it) with the configured key; runs `install` only when that succeeded.
  // Fails with why the package was refused, or with the installer's error.
  std::expected<void, std::string> install(std::string_view package, std::string_view signature,
                                           const Installer& install) const;

 private:
  UpdaterSettings settings_;
  std::string version_;
};

}  // namespace kelpo::app::updater
