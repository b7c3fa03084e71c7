#include "app/hub_command.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "app/hub_memory.hpp"
#include "app/online_plugin.hpp"
#include "app/staged_restore.hpp"
#include "app/stop_signals.hpp"
#include "core/log.hpp"
#include "core/own_file.hpp"
#include "devices/bluez/central.hpp"
#include "hub/api/token.hpp"
#include "hub/data_dir_lock.hpp"
#include "hub/file_modes.hpp"
#include "hub/hub.hpp"
#include "hub/replay_key.hpp"
#include "hub/secret_file.hpp"
#include "hub/state.hpp"
#include "store/store.hpp"

namespace kelpo::app {

namespace {

std::shared_ptr<spdlog::logger> app_logger() { return core::log::logger("kelpo_app"); }

// What `local_token_for` writes: a token of 64 lowercase hexadecimal digits and a newline.
std::optional<std::string> valid_local_token(const std::string& content) {
  if (content.size() != 65 || content.back() != '\n') return std::nullopt;
  const std::string token = content.substr(0, 64);
  const bool hex = std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!hex) return std::nullopt;
  return token;
}

// This start's local token, in `data_dir`'s file for the hub's own interface: a new one, or,
// when the file cannot be written (a full or failing disk), the valid one the file holds, so
// the hub still starts and serves what needs no write. Neither: the reason.
std::expected<std::string, std::string> local_token_for(const std::filesystem::path& data_dir) {
  const auto path = data_dir / hub::kLocalTokenFile;
  std::string token = hub::new_token();
  auto written = hub::write_file_atomically(path, token + "\n", hub::kPrivateFileMode);
  if (written) return token;
  const auto content = core::read_own_file(path, "the local token", 4096);
  if (auto kept = content ? valid_local_token(*content) : std::nullopt) {
    app_logger()->warn("cannot write a new local token ({}); keeping the one in {}",
                       written.error(), path.string());
    return *kept;
  }
  return std::unexpected("cannot write the local token: " + written.error());
}

}  // namespace

int run_hub(const std::filesystem::path& data_dir, std::uint16_t lan_port, bool announce) {
  // First: SIGINT and SIGTERM are taken by the wait below, on whichever thread they arrive.
  StopSignals stop_signals;
  const auto log = app_logger();

  limit_hub_heap();

  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    log->error("cannot create the data folder {}: {}", data_dir.string(), ec.message());
    return 1;
  }
  // Before anything in the folder is read or written: a second hub on it would overwrite this
  // one's database and token. Held until the hub has shut down.
  auto lock = hub::DataDirLock::acquire(data_dir);
  if (!lock) {
    log->error("cannot start the hub: {}", lock.error());
    return 1;
  }
  const auto database = data_dir / hub::kDatabaseFile;
  // A restore staged while the hub last ran takes the database's place before anything opens
  // it; a failure stops the boot like a database that cannot be opened.
  if (auto swapped = apply_staged_restore(database, *log); !swapped) {
    log->error("cannot open database {}: {}", database.string(), swapped.error().text());
    return 1;
  }

  // Before the database opens: SQLite gives its -wal and -shm the database file's mode.
  if (auto narrowed = hub::narrow_private_folder(data_dir); !narrowed) {
    log->error("cannot protect the data folder: {}", narrowed.error());
    return 1;
  }
  // Made once and kept: every stored request of the database was hashed with it.
  auto replay_key = hub::load_or_create_replay_key(data_dir);
  if (!replay_key) {
    log->error("cannot start the hub: {}", replay_key.error());
    return 1;
  }

  // The store opens before any listener: its migrations and start-up upgrades run first, and a
  // database that cannot be opened stops the boot.
  auto store = store::Store::open(database);
  if (!store) {
    log->error("cannot open database {}: {}", database.string(), store.error().text());
    return 1;
  }

  // The hub's own interface reads its token from this file; it never goes to the log. Written
  // before the address is logged: whoever waits for that line then reads this run's token.
  auto local_token = local_token_for(data_dir);
  if (!local_token) {
    log->error("{}", local_token.error());
    return 1;
  }

  hub::HubConfig config;
  config.announce = announce;
  config.local_token = std::move(*local_token);
  config.database_path = database;
  config.replay_key = std::move(*replay_key);
  config.store = std::make_unique<store::Store>(std::move(*store));
  config.data_dir = data_dir;
  config.lan_port = lan_port;
  config.bluetooth = devices::bluez::system_central();
  config.plugins = builtin_plugins(*config.store, *config.clock,
                                   [&log](std::string_view line) { log->warn("{}", line); });

  auto started = hub::start(std::move(config));
  if (!started) {
    log->error("cannot start hub server: {}", started.error());
    return 1;
  }
  auto& handle = **started;

  log->info("API on http://{}/api/v1", handle.local_address());
  if (handle.network_address()) {
    log->info("paired devices connect on {}", *handle.network_address());
  } else if (handle.network_error()) {
    log->warn("LAN listener off: {}", *handle.network_error());
  }

  // The wait for a stop is the heap's trim timer: this thread has nothing else to do.
  while (stop_signals.wait_for(kHeapTrimPeriod) == 0) trim_hub_memory(&handle.state()->store);
  log->info("stopping the hub");
  handle.shutdown();
  return 0;
}

}  // namespace kelpo::app
