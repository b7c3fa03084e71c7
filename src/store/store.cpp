#include "store/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/fault.hpp"
#include "core/own_file.hpp"
#include "store/db/checkpointer.hpp"
#include "store/open_options.hpp"
#include "store/write_seal.hpp"

namespace kelpo::store {

struct Store::CommitListeners {
  std::mutex mutex;
  std::vector<std::function<void()>> listeners;

  void fire() {
    std::lock_guard lock(mutex);
    for (const auto& listener : listeners) listener();
  }
};

namespace {

constexpr auto kBusyTimeout = std::chrono::seconds(5);
// What a log is cut back to once a checkpoint has copied all of it.
constexpr std::int64_t kJournalSizeLimit = 16 * 1024 * 1024;

// What each read connection keeps of the file's pages. At SQLite's default (2,000 KiB) the
// twelve readers could hold 24 MiB for good once a busy hour had used them all; the reports
// over a year of orders read no slower with a quarter of it, the system's page cache serving
// the rest. The writer keeps the default: its index pages are rewritten on every commit.
constexpr std::int64_t kReadPageCacheKib = 512;

// Every request's work on the writer is a savepoint of its group's transaction (GroupCommit),
// which journals the earlier contents of each page it changes. SQLite writes that journal to a
// temporary file past 64 KiB, and a request changes some 20 to 40 pages: a file write a page,
// inside the writer's hold. On the writer it stays in memory, emptied as each savepoint is
// released; a migration, which may rewrite a whole table, journals to a file as before.
constexpr std::string_view kJournalsInMemory = "PRAGMA temp_store = MEMORY";
constexpr std::string_view kJournalsToFiles = "PRAGMA temp_store = DEFAULT";

// The database file and the files SQLite keeps beside it must each be absent or a regular file
// of the folder's own: through a link, symbolic or hard, the store would read and write, and
// SQLite give its modes to, a file somewhere else; a FIFO or a folder would fail later with no
// reason given. SQLite's no-follow open closes the race for the main file; this gives each file its
// reason.
StoreResult<void> check_database_files(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path.string() + suffix;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      const std::error_code code(errno, std::generic_category());
      return std::unexpected(StoreError(IoError{code, file + ": " + code.message()}));
    }
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(
          StoreError(IoError{std::make_error_code(std::errc::too_many_symbolic_link_levels),
                             file + " is a symbolic link, not kelpo's own file"}));
    }
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(StoreError(IoError{std::make_error_code(std::errc::invalid_argument),
                                                file + " is not a regular file"}));
    }
    if (st.st_nlink > 1) {
      return std::unexpected(
          StoreError(IoError{std::make_error_code(std::errc::too_many_links),
                             file + " is " + std::string(core::kMoreThanOneLink)}));
    }
  }
  return {};
}

}  // namespace

StoreResult<void> Store::run_startup_steps(const db::Pool& writer, const OpenOptions& options) {
  const std::int64_t version = options.migrations.empty() ? 0 : options.migrations.back().version;
  std::vector<const StartupStep*> due;
  for (const auto& step : options.steps) {
    if (step.needs_version <= version) due.push_back(&step);
  }
  if (due.empty()) return {};
  auto lease = writer.acquire();
  if (!lease) return std::unexpected(std::move(lease).error());
  // All steps in one transaction: a failure part way leaves the database as it was, and
  // the next open tries again from the start, instead of leaving, say, categories without
  // their routes for good.
  const db::Connection::OwnStatements own(*lease, db::ControlKey{});
  auto begun = db::Transaction::begin(*lease, db::WriterKey{});
  if (!begun) return std::unexpected(std::move(begun).error());
  db::OwnedWriteTransaction tx(std::move(*begun), nullptr, 0);
  for (const StartupStep* step : due) {
    if (auto done = step->run(tx); !done) return done;
  }
  if (auto committed = tx.commit(); !committed)
    return std::unexpected(std::move(committed).error());
  return {};
}

StoreResult<Store> Store::open(const std::filesystem::path& path) {
  return open(path, OpenOptions{});
}

StoreResult<Store> Store::open(const std::filesystem::path& path, OpenOptions options) {
  if (auto checked = check_database_files(path); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  // The file is made here, once: every connection after opens it without leave to make it, so a
  // folder moved or deleted under the running store never gets an empty database at its path.
  {
    db::ConnectOptions make;
    make.path = path;
    make.create_if_missing = true;
    auto made = db::Connection::open(make);
    if (!made) return std::unexpected(std::move(made).error());
  }
  auto held = HeldFiles::hold(path);
  if (!held) return std::unexpected(std::move(held).error());
  db::ConnectOptions settings;
  settings.path = path;
  settings.journal_mode = db::JournalMode::Wal;
  settings.synchronous = db::Synchronous::Normal;
  options.pool.max_connections = kReadConnections;
  auto free_space = std::move(options.free_space);
  auto store = open_held(std::move(settings), std::move(options), std::move(*held));
  if (!store) return store;
  store->path_ = path;
  store->free_space_ = std::move(free_space);
  return store;
}

db::GroupCommit::Check Store::files_check(const std::shared_ptr<const HeldFiles>& held) {
  if (!held) return {};
  return [held]() -> db::Result<void> {
    if (held->in_place()) return {};
    return std::unexpected(db::Error::files_gone());
  };
}

StoreResult<Store> Store::open_with(db::ConnectOptions settings, std::uint32_t max_connections) {
  OpenOptions options;
  options.pool.max_connections = max_connections;
  return open_with(std::move(settings), std::move(options));
}

StoreResult<Store> Store::open_with(db::ConnectOptions settings, OpenOptions options) {
  return open_held(std::move(settings), std::move(options), nullptr);
}

StoreResult<Store> Store::open_held(db::ConnectOptions settings, OpenOptions options,
                                    std::shared_ptr<const HeldFiles> held) {
  settings.foreign_keys = true;
  settings.busy_timeout = kBusyTimeout;
  // Only the checkpointer's thread copies the log back: a reader's commit never does, nor does
  // the writer's.
  settings.automatic_checkpoint = false;
  settings.journal_size_limit = kJournalSizeLimit;
  auto listeners = std::make_shared<CommitListeners>();
  // Kept alive by the writer connections that report to it; its thread stops with the last. It
  // copies the log of a writer that syncs every commit (below), and so syncs no log itself.
  db::ConnectOptions synced_log = settings;
  synced_log.synchronous = db::Synchronous::Full;
  auto checkpointer = std::make_shared<db::Checkpointer>(synced_log);
  db::PoolOptions writer_options = options.pool;
  writer_options.max_connections = 1;
  auto storage = std::make_shared<StorageCondition>();
  writer_options.on_open = [listeners, checkpointer, storage](db::Connection& connection) {
    connection.watch_inserts("event", [listeners] { listeners->fire(); });
    connection.on_failure([storage](int code) { storage->failed(code); });
    connection.on_wal_commit([checkpointer, storage](db::Connection& writer, int frames) {
      storage->written();
      checkpointer->committed(writer, frames);
    });
  };
  // The writer opens first: it creates the file and runs the migrations.
  // Every connection a handler's statements reach refuses those that would end the request's
  // transaction or change a connection's settings; the opener's own steps below run as the
  // connection's own.
  settings.refuse_control = true;
  db::ConnectOptions writer_settings = settings;
  writer_settings.temp_in_memory = true;
  // Every commit of the writer syncs the log before it returns (one sync for a whole group of
  // writers), so a write the hub acknowledged survives a power cut: with NORMAL the log reached
  // the disk only at the next checkpoint, and a cut lost the seconds of sales before it. The
  // readers write nothing, and keep the setting they were given.
  writer_settings.synchronous = db::Synchronous::Full;
  auto writer = db::Pool::open(writer_settings, std::move(writer_options));
  if (!writer) return std::unexpected(std::move(writer).error());

  // On any failure below the pools go out of scope here, closing their connections.
  {
    auto lease = writer->acquire();
    if (!lease) return std::unexpected(std::move(lease).error());
    const db::Connection::OwnStatements own(*lease, db::ControlKey{});
    if (auto spilled = (*lease)->execute_batch(kJournalsToFiles); !spilled) {
      return std::unexpected(std::move(spilled).error());
    }
    if (auto migrated = migrations::run(*lease, options.migrations); !migrated) {
      return std::unexpected(std::move(migrated).error());
    }
    if (auto kept = (*lease)->execute_batch(kJournalsInMemory); !kept) {
      return std::unexpected(std::move(kept).error());
    }
  }
  if (auto started = run_startup_steps(*writer, options); !started) {
    return std::unexpected(std::move(started).error());
  }
  settings.page_cache_kib = kReadPageCacheKib;
  settings.query_only = true;  // every write goes through the writer; a reader refuses one
  // A damaged page is the file's, whichever connection meets it: a reader's counts too.
  db::PoolOptions reader_options = options.pool;
  reader_options.on_open = [storage, also = options.pool.on_open](db::Connection& connection) {
    connection.on_failure([storage](int code) { storage->read_failed(code); });
    if (also) also(connection);
  };
  auto pool = db::Pool::open(std::move(settings), std::move(reader_options));
  if (!pool) return std::unexpected(std::move(pool).error());
  return Store(
      std::move(*pool), std::move(*writer), options.pool.acquire_timeout, std::move(listeners),
      std::move(storage),
      [checkpointer](db::Connection& writer) { checkpointer->before_write(writer); },
      std::move(held));
}

std::optional<StorageFault> Store::storage_fault() const {
  if (held_ && !held_->in_place()) return StorageFault::data_folder_gone;
  if (auto met = storage_->fault()) return met;
  if (path_ && free_space_ && short_of_room(free_space_(path_->parent_path()))) {
    return StorageFault::disk_full;
  }
  if (storage_->damaged()) return StorageFault::database_damaged;
  return std::nullopt;
}

StoreResult<void> Store::files_in_place() const {
  if (held_ && !held_->in_place()) return std::unexpected(db::Error::files_gone());
  return {};
}

StoreResult<void> Store::make_folder(const std::filesystem::path& name) const {
  if (!held_) return {};
  return held_->make_folder(name);
}

StoreResult<std::string> Store::check_integrity() const {
  db::ConnectOptions settings = pool_.connect_options();
  settings.query_only = true;
  auto opened = db::Connection::open(settings);
  if (!opened) return std::unexpected(std::move(opened).error());
  (*opened)->on_failure([storage = storage_](int code) { storage->read_failed(code); });
  auto first = (*opened)->query("PRAGMA integrity_check").fetch_scalar<std::string>();
  if (!first) return std::unexpected(std::move(first).error());
  if (*first == "ok") storage_->found_sound();
  return std::move(*first);
}

void Store::on_damage_found(std::function<void()> listener) const {
  storage_->on_damage(std::move(listener));
}

void Store::on_events_committed(std::function<void()> listener) const {
  std::lock_guard lock(listeners_->mutex);
  listeners_->listeners.push_back(std::move(listener));
}

StoreResult<db::OwnedWriteTransaction> Store::begin() const {
  return begin(pool_.held_by_this_thread());
}

StoreResult<db::OwnedWriteTransaction> Store::begin(std::size_t reads_held) const {
  if (WriteSeal::closed_on_this_thread())
    core::fault("a write began beside the request's own, while its handler ran");
  auto tx = writes_.begin();
  if (!tx) return std::unexpected(std::move(tx).error());
  return db::OwnedWriteTransaction(std::move(*tx), &pool_, reads_held);
}

StoreResult<db::Transaction> Store::begin_read() const {
  auto lease = pool_.acquire();
  if (!lease) return std::unexpected(std::move(lease).error());
  auto shared = std::make_shared<db::PooledConnection>(std::move(*lease));
  db::Connection& connection = shared->connection();
  auto tx = db::Transaction::begin_deferred(connection, std::move(shared));
  if (!tx) return std::unexpected(std::move(tx).error());
  return std::move(*tx);
}

void Store::release_idle_memory() const {
  writer_.release_idle_memory();
  pool_.release_idle_memory();
}

StoreResult<std::unique_ptr<db::Connection>> Store::connect_apart() const {
  db::ConnectOptions settings = pool_.connect_options();
  settings.query_only = false;
  settings.refuse_control = false;  // no handler reaches it
  auto opened = db::Connection::open(settings);
  if (!opened) return std::unexpected(std::move(opened).error());
  // A backup's copy reads every page: the damage it meets is the file's.
  (*opened)->on_failure([storage = storage_](int code) { storage->read_failed(code); });
  return std::move(*opened);
}

StoreResult<db::PooledConnection> Store::acquire() const {
  auto lease = pool_.acquire();
  if (!lease) return std::unexpected(std::move(lease).error());
  return std::move(*lease);
}

}  // namespace kelpo::store
