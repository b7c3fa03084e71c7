#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_log.hpp"
#include "app/app_run.hpp"
#include "app/app_version.hpp"
#include "app/data_dir.hpp"
#include "app/db_command.hpp"
#include "app/hub_options.hpp"
#include "app/role/token_seal.hpp"
#include "app/terminal_command.hpp"
#include "app/trial_start.hpp"
#include "app/updater/start_watch.hpp"
#include "app/updater/trial_runner.hpp"
#ifdef KELPO_NATIVE_WINDOW
#include "app/shell/gtk/gtk_host.hpp"
#endif

int main(int argc, char** argv) {
  kelpo::app::keep_new_files_private();

  CLI::App app{"kelpo: the restaurant point-of-sale hub"};
  app.set_version_flag("--version", "kelpo " + std::string(kelpo::app::app_version()));

  auto* hub = app.add_subcommand("hub", "Run the hub without a window");
  kelpo::app::HubOptions hub_options;
  kelpo::app::add_hub_options(*hub, hub_options);

  auto* db = app.add_subcommand("db", "Migrate a database file, show its ledger and latest event");
  std::string db_file;
  db->add_option("file", db_file, "Database file (default: kelpo.db in the data folder)");

  auto* terminal = app.add_subcommand("terminal", "Run the loopback relay to a paired hub");
  kelpo::app::TerminalSettings terminal_settings;
  std::string terminal_dir;
  bool discover = false;
  unsigned discover_ms = 3000;
  terminal->add_flag("--discover", discover, "List the hubs on the network as JSON, then exit");
  terminal->add_option("--window-ms", discover_ms, "How long --discover listens")
      ->capture_default_str();
  terminal->add_option("--hub", terminal_settings.hub_address, "The hub's address and port");
  terminal->add_option("--hub-id", terminal_settings.hub_id, "The hub's id, to find it again");
  terminal->add_option("--fingerprint", terminal_settings.fingerprint,
                       "The hub certificate's fingerprint (16 characters or more)");
  terminal->add_option("--device-token-file", terminal_settings.device_token_file,
                       "File holding this device's token");
  terminal->add_option("--data-dir", terminal_dir, "Folder for the relay's local token");

  // The updater's own helpers, run by the app itself (not for hand use).
  auto* trial_runner = app.add_subcommand("update-trial", "")->group("");
  std::uint64_t trial_bound_ms = 0;
  std::vector<std::string> trial_command;
  trial_runner->add_option("--bound-ms", trial_bound_ms)->required();
  trial_runner->add_option("command", trial_command)->required();
  auto* start_watch = app.add_subcommand("update-watch", "")->group("");
  pid_t watched_app = 0;
  std::string watched_program;
  std::uint64_t watch_bound_ms = 0;
  std::vector<std::string> watched_arguments;
  start_watch->add_option("--app", watched_app)->required();
  start_watch->add_option("--program", watched_program)->required();
  start_watch->add_option("--bound-ms", watch_bound_ms)->required();
  start_watch->add_option("arguments", watched_arguments);

  bool headless = false;
  app.add_flag("--headless", headless,
               "Serve the interface on 127.0.0.1 for a browser instead of opening a window");
  std::string app_dir;
  app.add_option("--data-dir", app_dir, "Folder that holds device.json and, on a hub, kelpo.db");
  std::uint16_t interface_port = 0;
  auto* interface_port_option = app.add_option(
      "--interface-port", interface_port,
      "Port of the headless interface (0: any); without it, the port kept from the first start");
  std::uint16_t app_lan_port = 7420;
  app.add_option("--lan-port", app_lan_port, "TLS port on the network when this PC is the hub")
      ->capture_default_str();
  bool app_no_announce = false;
  app.add_flag("--no-announce", app_no_announce, "Do not announce the hub by DNS-SD");
  bool trial_start = false;
  app.add_flag("--trial-start", trial_start,
               "Start as far as serving beside the running app, answer, then exit (the updater's "
               "check of a new version)");

  CLI11_PARSE(app, argc, argv);

  if (*trial_runner) {
    return kelpo::app::updater::run_trial_runner(std::chrono::milliseconds(trial_bound_ms),
                                                 trial_command);
  }
  if (*start_watch) {
    return kelpo::app::updater::run_start_watch(
        watched_app, watched_program, std::chrono::milliseconds(watch_bound_ms), watched_arguments);
  }

  if (*terminal) {
    if (discover) {
      return kelpo::app::run_discover(std::chrono::milliseconds(discover_ms), std::cout, std::cerr);
    }
    if (terminal_settings.hub_address.empty() || terminal_settings.hub_id.empty() ||
        terminal_settings.fingerprint.empty() || terminal_settings.device_token_file.empty()) {
      std::cerr << "kelpo terminal needs --hub, --hub-id, --fingerprint and --device-token-file\n";
      return 2;
    }
    terminal_settings.data_dir =
        terminal_dir.empty() ? kelpo::app::default_data_dir() : std::filesystem::path(terminal_dir);
    return kelpo::app::run_terminal(terminal_settings);
  }

  if (*db) {
    const std::filesystem::path file = db_file.empty() ? kelpo::app::default_data_dir() / "kelpo.db"
                                                       : std::filesystem::path(db_file);
    return kelpo::app::run_db_command(file, std::cout, std::cerr);
  }

  if (*hub) return kelpo::app::run_hub(hub_options);
  // No subcommand: the app, in a native window when this build has one and a display is there.
  kelpo::app::AppOptions options;
  options.data_dir =
      app_dir.empty() ? kelpo::app::default_data_dir() : std::filesystem::path(app_dir);
  options.key_file = kelpo::app::role::default_key_file();
  options.log_dir = kelpo::app::default_log_dir();
  options.headless = headless;
#ifdef KELPO_NATIVE_WINDOW
  options.native = kelpo::app::shell::start_gtk_host;
#endif
  if (interface_port_option->count() > 0) options.interface_port = interface_port;
  options.lan_port = app_lan_port;
  options.announce = !app_no_announce;
  if (trial_start) return kelpo::app::run_trial_start(options, std::cout);
  return kelpo::app::run_app(options, argv, std::cout);
}
