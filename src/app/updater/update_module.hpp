#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_commands.hpp"
#include "app/updater/updater.hpp"
#include "online/http_client.hpp"

// The shell's updater module: the interface's "plugin:updater|check", "|download", "|install"
// and "|download_and_install" (the permission table lets only the main window call them).
//
// - check asks the update address for this platform and version; it answers null when nothing
//   newer is offered, else {version, currentVersion, notes, date}, and remembers that release.
// - download starts fetching the remembered release's package into a file beside the program
//   and answers at once with its progress, {state, downloaded, contentLength, error}; the page
//   calls it again to follow it ("downloading", then "downloaded" or "failed", which stays so
//   until the next check). The package is verified against the built-in key as soon as it is
//   complete: a bad signature is "failed".
// - install verifies the downloaded package again, replaces the program file with it and
//   restarts into it, as `restart_app` does (the call is never answered on success).
// - download_and_install does both, answering only a failure.
// Work runs on the module's own thread, never on the caller's: the window's thread stays free.
// Thread-safe.
namespace kelpo::app::updater {

struct UpdateHooks {
  std::filesystem::path program;    // the file to replace
  std::function<void()> restart;    // into `program`; never returns in the real shell
  online::HttpOptions http;         // TLS roots, limits
};

class UpdateModule {
 public:
  UpdateModule(UpdaterSettings settings, std::string running_version, UpdateHooks hooks);
  ~UpdateModule();
  UpdateModule(const UpdateModule&) = delete;
  UpdateModule& operator=(const UpdateModule&) = delete;

  // Answers the four updater commands through `reply`; false for any other name.
  bool invoke(const CommandCall& call, const Reply& reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Fails with why `settings` cannot serve an updater (no address, an address that is not
// HTTPS, a public key that does not parse): the shell's setup stops on it.
std::expected<void, std::string> check_settings(const UpdaterSettings& settings);

}  // namespace kelpo::app::updater
