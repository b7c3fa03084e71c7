#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_commands.hpp"
#include "app/updater/child_process.hpp"
#include "app/updater/download_limit.hpp"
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
//   until the next check). The release's signature is checked before anything is fetched (its
//   form, the key, the version and file it was signed for), the announced size against the
//   bounds of `UpdateHooks::limits`, and the body as it arrives; the package is verified against
//   the built-in key as soon as it is complete. A refusal is "failed".
// - install verifies the downloaded package again, starts it beside the program (`--version`,
//   which must answer the signed version, then a trial start with the running app's arguments,
//   program_file.hpp), replaces the program file with it and restarts into it, as `restart_app`
//   does, under the watch over its first start (start_watch.hpp; the call is never answered on
//   success). A package that does not start here, or not with this app's settings, is refused
//   and the old program stays; one that passes but fails at its real start has the old program
//   put back and started by the watch.
// - download_and_install does both, answering only a failure.
// One update at a time: a download_and_install or install while another update runs answers
// "an update is already running". `stop` (the shell's stop) ends a download at once, answers
// every call still waiting with "the app is stopping" and removes the partial package.
// Work runs on the module's own thread, never on the caller's: the window's thread stays free.
// Thread-safe.
namespace kelpo::app::updater {

struct UpdateHooks {
  std::filesystem::path program;  // the file to replace
  // Into `program`, under the watch over its first start: never returns in the real shell, but
  // with why when the restart cannot be made (the replaced program is then put back).
  std::function<std::expected<void, std::string>()> restart;
  online::HttpOptions http;  // TLS roots, limits
  DownloadLimits limits{};   // the package's size bounds
  // The running app's arguments (its data folder, ports…), which the new program's trial start
  // is given.
  std::vector<std::string> start_arguments{};
  // This app's own program, which runs the trials (trial_runner.hpp): the running image.
  std::filesystem::path runner = kOwnProgram;
};

class UpdateModule {
 public:
  UpdateModule(UpdaterSettings settings, std::string running_version, UpdateHooks hooks);
  ~UpdateModule();
  UpdateModule(const UpdateModule&) = delete;
  UpdateModule& operator=(const UpdateModule&) = delete;

  // Answers the four updater commands through `reply`; false for any other name.
  bool invoke(const CommandCall& call, const Reply& reply);

  // Stops the module's work, as described above; later calls answer "the app is stopping".
  // Returns once nothing of the module runs. Called again, or by the destructor, does nothing.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Fails with why `settings` cannot serve an updater (no address, an address that is not
// HTTPS, a public key that does not parse): the shell's setup stops on it.
std::expected<void, std::string> check_settings(const UpdaterSettings& settings);

}  // namespace kelpo::app::updater
