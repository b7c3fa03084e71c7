#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  using Installer = std::function<std::expected<void, std::string>(std::string_view package)>;

  Updater(UpdaterSettings settings, std::string version)
      : settings_(std::move(settings)), version_(std::move(version)) {}

  // Whether an update can be looked for at all: an endpoint and a key are set.
  bool configured() const { return !settings_.endpoints.empty() && !settings_.pubkey.empty(); }
  // The addresses to ask, expanded for this platform and version, in order.
  std::vector<std::string> check_urls() const;

  // Whether `package` carries a valid `signature` (the Base64 of its minisign signature file)
  // by the configured key; fails with why not.
  std::expected<void, std::string> verify(std::string_view package,
                                          std::string_view signature) const;
  // The same for a package kept in a file, read in pieces.
  std::expected<void, std::string> verify_file(const std::filesystem::path& package,
                                               std::string_view signature) const;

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
