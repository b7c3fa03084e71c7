#include "app/hub_command.hpp"

#include <spdlog/spdlog.h>

#include <csignal>
#include <string>
#include <system_error>

#include "app/hub_memory.hpp"
#include "app/online_plugin.hpp"
#include "core/log.hpp"
#include "devices/bluez/central.hpp"
#include "hub/api/token.hpp"
#include "hub/data_dir_lock.hpp"
#include "hub/file_modes.hpp"
#include "hub/hub.hpp"
#include "hub/replay_key.hpp"
#include "hub/secret_file.hpp"
#include "store/backup/backup_restore.hpp"
#include "store/store.hpp"

namespace kelpo::app {

namespace {

std::shared_ptr<spdlog::logger> app_logger() { return core::log::logger("kelpo_app"); }

}  // namespace

int run_hub(const std::filesystem::path& data_dir, std::uint16_t lan_port, bool announce) {
  const auto log = app_logger();

  // SIGINT and SIGTERM are taken by sigwait below; block them before any thread starts so no
  // other thread receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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
  auto swapped = store::backup::apply_staged_restore(database);
  if (!swapped) {
    log->error("cannot open database {}: {}", database.string(), swapped.error().text());
    return 1;
  }
  if (swapped->kind == store::backup::SwapOutcome::Kind::restored) {
    log->info("restored the staged backup; the previous database is kept as {}",
              store::backup::set_aside_path(database, "").string());
  } else if (swapped->kind == store::backup::SwapOutcome::Kind::refused) {
    log->error("staged restore refused ({}); kept the current database, the staged file is {}",
               swapped->reason, store::backup::rejected_restore_path(database).string());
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

  hub::HubConfig config;
  config.announce = announce;
  config.local_token = hub::new_token();
  config.database_path = database;
  config.replay_key = std::move(*replay_key);
  config.store = std::move(*store);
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

  // The hub's own interface reads its token from this file; it never goes to the log. Written
  // before the address is logged: whoever waits for that line then reads this run's token.
  if (auto written = hub::write_file_atomically(data_dir / hub::kLocalTokenFile,
                                                handle.local_token() + "\n", hub::kPrivateFileMode);
      !written) {
    log->error("cannot write the local token: {}", written.error());
    handle.shutdown();
    return 1;
  }

  log->info("API on http://{}/api/v1", handle.local_address());
  if (handle.network_address()) {
    log->info("paired devices connect on {}", *handle.network_address());
  } else if (handle.network_error()) {
    log->warn("LAN listener off: {}", *handle.network_error());
  }

  // The wait for a stop is the heap's trim timer: this thread has nothing else to do.
  constexpr timespec kTrimPeriod{kHeapTrimPeriod.count(), 0};
  for (;;) {
    if (sigtimedwait(&stop_signals, nullptr, &kTrimPeriod) >= 0) break;
    trim_hub_heap();
  }
  log->info("stopping the hub");
  handle.shutdown();
  return 0;
}

}  // namespace kelpo::app
