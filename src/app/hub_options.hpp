#pragma once

// The command line of the hub without a window, shared by `kelpo hub` and the `kelpo-hub`
// program, so both take the same options with the same defaults and run the same hub.

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/data_dir.hpp"
#include "app/hub_command.hpp"

namespace kelpo::app {

struct HubOptions {
  std::string data_dir;
  std::uint16_t lan_port = 7420;
  bool no_announce = false;
};

inline void add_hub_options(CLI::App& command, HubOptions& options) {
  command.add_option("--data-dir", options.data_dir,
                     "Folder that holds kelpo.db and the hub's identity");
  command.add_option("--lan-port", options.lan_port, "TLS port on the network")
      ->capture_default_str();
  command.add_flag("--no-announce", options.no_announce, "Do not announce the hub by DNS-SD");
}

inline int run_hub(const HubOptions& options) {
  const std::filesystem::path dir =
      options.data_dir.empty() ? default_data_dir() : std::filesystem::path(options.data_dir);
  return run_hub(dir, options.lan_port, !options.no_announce);
}

// Everything this program creates is its owner's alone: the database (PIN hashes), SQLite's
// -wal and -shm, keys, tokens and backups. Called first in main, before any file or thread
// exists, so no library's file escapes it.
inline void keep_new_files_private() { ::umask(077); }

}  // namespace kelpo::app
