#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/data_dir.hpp"
#include "app/db_command.hpp"
#include "app/hub_command.hpp"

int main(int argc, char** argv) {
  // Everything this program creates is its owner's alone: the database (PIN hashes), SQLite's
  // -wal and -shm, keys, tokens and backups. Set before any file or thread exists, so no
  // library's file escapes it.
  ::umask(077);

  CLI::App app{"kelpo: the restaurant point-of-sale hub"};
  app.set_version_flag("--version", std::string("kelpo ") + KELPO_VERSION);

  auto* hub = app.add_subcommand("hub", "Run the hub without a window");
  std::string data_dir;
  std::uint16_t lan_port = 7420;
  hub->add_option("--data-dir", data_dir, "Folder that holds kelpo.db and the hub's identity");
  hub->add_option("--lan-port", lan_port, "TLS port on the network")->capture_default_str();
  bool no_announce = false;
  hub->add_flag("--no-announce", no_announce, "Do not announce the hub by DNS-SD");

  auto* db = app.add_subcommand("db", "Migrate a database file, show its ledger and latest event");
  std::string db_file;
  db->add_option("file", db_file, "Database file (default: kelpo.db in the data folder)");

  CLI11_PARSE(app, argc, argv);

  if (*db) {
    const std::filesystem::path file = db_file.empty() ? kelpo::app::default_data_dir() / "kelpo.db"
                                                       : std::filesystem::path(db_file);
    return kelpo::app::run_db_command(file, std::cout, std::cerr);
  }

  if (*hub) {
    const std::filesystem::path dir =
        data_dir.empty() ? kelpo::app::default_data_dir() : std::filesystem::path(data_dir);
    return kelpo::app::run_hub(dir, lan_port, !no_announce);
  }
  std::cout << app.help();
  return 0;
}
