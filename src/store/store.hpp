#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "store/db/group_commit.hpp"
#include "store/db/pool.hpp"
#include "store/db/transaction.hpp"
#include "store/held_files.hpp"
#include "store/storage_fault.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// How a store opens: its connections, migrations and start-up steps (store/open_options.hpp,
// for the boot and the tests that choose them).
struct OpenOptions;

// The handle on the hub's database: connections to one SQLite file, shared by every copy.
//
// SQLite admits one writer at a time, so the store keeps one writer connection for every write
// transaction and a pool of read connections (one per handler thread and a few more) for
// snapshots and single statements. Writers of this process queue for the writer connection in
// arrival order instead of meeting in SQLite's busy handler; readers never wait for a writer
// (WAL). Every write runs on the writer: the read connections run query_only, so a statement
// on one that would change the file is refused (db::Error::Kind::WriteOnReader, a program
// fault) instead of landing beside the writer's transaction. No
// connection copies the log back into the file inside a commit (SQLite's automatic checkpoint
// is off on every one): a thread of its own does (db::Checkpointer).
//
//   auto store = Store::open(dir / "kelpo.db");          // migrations and start-up steps done
//   auto tx = store->begin();                            // BEGIN IMMEDIATE
//   KELPO_TRY(tx->query("UPDATE ...", a, b).execute());
//   KELPO_TRY(events::append(*tx, {...}));
//   KELPO_TRY(tx->commit());                             // dropped uncommitted: rolled back
class Store {
 public:
  // Opens (creating when missing) the file at `path` with WAL, foreign keys ON and a 5 s busy
  // timeout (synchronous FULL on the writer, whose commits are durable once they return, and
  // NORMAL on the readers), at most `kReadConnections` read connections and the writer;
  // runs the migrations and the start-up steps. The store keeps the path, and holds the file
  // and its folder (HeldFiles): the file is made here or never, no connection opened later
  // makes one, and a write is neither begun nor acknowledged once the folder or the file at
  // the path is another (db::Error::Kind::FilesGone). A staged restore is not applied here: the
  // boot calls backup::apply_staged_restore before it opens the store. A symbolic link, FIFO or
  // folder at the file's name or its -wal, -shm or -journal is refused with an I/O error naming
  // that file, before anything is opened.
  static constexpr std::uint32_t kReadConnections = 12;
  static StoreResult<Store> open(const std::filesystem::path& path);
  static StoreResult<Store> open(const std::filesystem::path& path, OpenOptions options);

  // Opens a store on the given settings (foreign keys ON and the 5 s busy timeout added, and the
  // writer's synchronous FULL) with at
  // most `max_connections` read connections and the writer; the store has no path.
  static StoreResult<Store> open_with(db::ConnectOptions settings, std::uint32_t max_connections);
  static StoreResult<Store> open_with(db::ConnectOptions settings, OpenOptions options);

  // A write transaction on the writer connection, kept until it ends; a caller waits (at most
  // the pool's acquire timeout) while another write transaction of this process is open. Every
  // change runs in one; a deferred transaction that reads and then writes would fail at once
  // with "database is locked" when another writer got in between. While writers queue, their
  // transactions commit together (db::GroupCommit): commit() returns once the writes are in the
  // database, and may wait for the writers queued behind this one (nothing held across a
  // commit: db::OwnedWriteTransaction checks it). A thread that holds a write transaction must not
  // begin another: it would wait for itself. Store write operations take the transaction it
  // gives as a `WriteTransaction&`, which has no commit: the caller that began it commits. Only
  // the writers that are handed the store begin one: a request's handler sees a read-only view
  // of it (store::ReadView) and writes through its unit of work.
  StoreResult<db::OwnedWriteTransaction> begin() const;
  // The same, for a caller whose work began before the transaction: the read connections its
  // thread held then (`pool().held_by_this_thread()` at that time) are the most its commit may
  // find held.
  StoreResult<db::OwnedWriteTransaction> begin(std::size_t reads_held) const;
  // A read-only snapshot (deferred BEGIN) on a read connection: several reads that must agree
  // with each other.
  StoreResult<db::Transaction> begin_read() const;
  // A read connection for several statements outside a transaction.
  StoreResult<db::PooledConnection> acquire() const;
  // A connection of its own to the file, outside both pools, for a statement that is no read
  // and that the writer must not hold: a backup's `VACUUM INTO`, which reads a snapshot and
  // writes only its copy (a reader running query_only refuses it). Closed when dropped.
  StoreResult<std::unique_ptr<db::Connection>> connect_apart() const;

  // Calls `listener` on the committing thread right after a write transaction of this store that
  // appended to the event log has committed. It must not block (it wakes someone). Listeners
  // stay for the store's life.
  void on_events_committed(std::function<void()> listener) const;

  // A single statement on a read connection.
  template <class... Args>
  db::Query query(std::string_view sql, const Args&... args) const {
    return pool_.query(sql, args...);
  }

  // What keeps the store from all its work, the first that holds of: the data folder or the
  // file gone from its path (data_folder_gone); the disk's refusal that the writer last met (a
  // full disk, a failing one), until a commit gets through again (see StorageCondition); a
  // full disk while the file's folder has less room than a write needs (short_of_room, as the
  // opening's `free_space` reads it), before any write is refused; a damaged page met by any
  // connection, until check_integrity passes.
  std::optional<StorageFault> storage_fault() const;
  // Fails with db::Error::Kind::FilesGone once the folder or the file at the store's path is no
  // longer the one it holds; a store without a path is always in place.
  StoreResult<void> files_in_place() const;
  // Makes the folder `name` inside the database's folder, through the folder held, never by
  // its path (HeldFiles::make_folder); a store without a path makes nothing.
  StoreResult<void> make_folder(const std::filesystem::path& name) const;
  // Runs SQLite's integrity check over the whole file, on a read-only connection of its own
  // (it takes as long as reading the file, beside the other connections), and gives its first
  // row: "ok", or the first damage found. "ok" clears the damage the store reported.
  StoreResult<std::string> check_integrity() const;
  // Calls `listener` when a connection meets a damaged page while none was reported, on that
  // connection's thread, and at once when one is reported already: it must not block (it wakes
  // someone). One listener for the store.
  void on_damage_found(std::function<void()> listener) const;

  const std::optional<std::filesystem::path>& path() const { return path_; }
  // The read connections.
  const db::Pool& pool() const { return pool_; }
  // The writer connection's pool: a group of writes leases it once (`db::Pool::leases`).
  const db::Pool& writer_pool() const { return writer_; }

  // For a quiet process: the idle connections, the writer among them, give back the page cache
  // memory they hold (db::Pool::release_idle_memory). Any thread.
  void release_idle_memory() const;

  struct CommitListeners;

 private:
  // The opener's start-up steps, in one write transaction on the writer.
  static StoreResult<void> run_startup_steps(const db::Pool& writer, const OpenOptions& options);

  static StoreResult<Store> open_held(db::ConnectOptions settings, OpenOptions options,
                                      std::shared_ptr<const HeldFiles> held);

  Store(db::Pool pool, db::Pool writer, std::chrono::milliseconds acquire_timeout,
        std::shared_ptr<CommitListeners> listeners, std::shared_ptr<StorageCondition> storage,
        db::GroupCommit::BeforeGroup before_group, std::shared_ptr<const HeldFiles> held)
      : pool_(std::move(pool)),
        writer_(std::move(writer)),
        writes_(writer_, acquire_timeout, db::GroupCommit::kMaxMembers, std::move(before_group),
                files_check(held)),
        listeners_(std::move(listeners)),
        storage_(std::move(storage)),
        held_(std::move(held)) {}

  static db::GroupCommit::Check files_check(const std::shared_ptr<const HeldFiles>& held);

  db::Pool pool_;
  db::Pool writer_;
  db::GroupCommit writes_;
  std::shared_ptr<CommitListeners> listeners_;
  std::shared_ptr<StorageCondition> storage_;
  std::shared_ptr<const HeldFiles> held_;
  std::optional<std::filesystem::path> path_;
  std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> free_space_;
};

}  // namespace kelpo::store
