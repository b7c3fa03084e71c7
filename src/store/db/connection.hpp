#pragma once

// One open SQLite connection (settings applied at open) and its statement cache. The pool of
// connections is in store/db/pool.hpp; transactions on a connection are in
// store/db/transaction.hpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/errors.hpp"
#include "store/db/query.hpp"

struct sqlite3;

namespace kelpo::store {
class Store;
}

namespace kelpo::store::db {

enum class JournalMode { Wal };
enum class Synchronous { Normal, Full };

// How a new connection is opened. Every connection runs, after its busy timeout, the set
// pragmas in one batch in this order: journal_mode, foreign_keys, synchronous,
// wal_autocheckpoint, journal_size_limit, cache_size, temp_store, query_only.
struct ConnectOptions {
  std::filesystem::path path;
  bool create_if_missing = false;
  // Opened read-only: nothing is changed through the connection (a WAL database's -wal is still
  // read, and -wal and -shm are made when missing).
  bool read_only = false;
  // Opened read-only as an unchanging file: nothing at all is written beside it (no -wal, -shm
  // or journal; a -wal is not read), so a file on a read-only medium or of another owner can be
  // inspected. Only for files no connection changes meanwhile.
  bool immutable = false;
  std::optional<JournalMode> journal_mode;
  std::optional<Synchronous> synchronous;
  std::optional<bool> foreign_keys;
  std::optional<std::chrono::milliseconds> busy_timeout;
  // False turns SQLite's automatic checkpoint off (wal_autocheckpoint = 0): the commits of this
  // connection then never copy the log back into the file themselves.
  std::optional<bool> automatic_checkpoint;
  // The size in bytes a write-ahead log is cut back to when a checkpoint has copied all of it.
  std::optional<std::int64_t> journal_size_limit;
  // The most memory in KiB this connection keeps of the file's pages (cache_size = -N; SQLite's
  // default is 2,000 KiB a connection).
  std::optional<std::int64_t> page_cache_kib;
  // True keeps the journals of savepoints and statements (and any temporary table) in memory
  // however large they grow (temp_store = MEMORY); SQLite otherwise writes them to a temporary
  // file past 64 KiB.
  std::optional<bool> temp_in_memory;
  // True refuses every statement that would change the file (query_only = 1), a write
  // transaction's BEGIN IMMEDIATE and a VACUUM INTO among them, with SQLITE_READONLY, so that
  // nothing writes beside the writer. Runs after the other pragmas.
  bool query_only = false;
  // True refuses every statement that begins, ends or marks a transaction, sets a pragma or
  // attaches a file (SQLite's authorizer, at prepare), except the connection's own (see
  // ControlKey): set on the connections a request's handler reaches, so that none of its
  // statements can end the request's write or switch a reader back to writing.
  bool refuse_control = false;
};

class Transaction;
class GroupCommit;
class OwnedWriteTransaction;
struct PoolState;

// The right to run the statements a connection opened with `refuse_control` refuses: held by
// the db layer's transactions, its group commit and its pool, and by the store's opener for
// its migrations and start-up steps.
class ControlKey {
 private:
  ControlKey() = default;
  friend class Transaction;
  friend class GroupCommit;
  friend class OwnedWriteTransaction;
  friend struct PoolState;
  friend class kelpo::store::Store;
  friend struct ControlKeyForTests;  // tests/store/own_statements.hpp
};

// The statements of one connection kept prepared, by SQL text; see Connection.
class StatementCache;

// A write-ahead log's length and the part of it a checkpoint has copied into the file, in frames
// (one page each).
struct WalFrames {
  int logged = 0;
  int copied = 0;
};

// One open connection to a database file. One thread at a time uses it (the pool hands it out).
//
// Statements are prepared once per connection and kept (SQLITE_PREPARE_PERSISTENT) in a cache of
// at most `kStatementCacheSize` texts, the least recently used one finalized first; a text that is
// already running on this connection (a query inside another's loop) is prepared anew for that
// use alone. The cache is finalized with the connection.
class Connection {
 public:
  static constexpr std::size_t kStatementCacheSize = 64;

  static Result<std::unique_ptr<Connection>> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Prepares `sql` and binds `args` to ?1, ?2, ... in order (plain `?` counts the same way).
  //   auto n = conn.query("UPDATE staff SET name = ?1 WHERE id = ?2", name, id).execute();
  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    return make_query(*this, sql, nullptr, args...);
  }

  // Runs one or more statements, without arguments, as one batch.
  Result<void> execute_batch(std::string_view sql);

  // `sql` as the connection's own statements: a transaction's begin or end, a savepoint, a
  // pragma, which a connection that refuses control statements runs for the key's holder alone.
  // Never through the statement cache, so no handler's text meets one prepared here.
  Result<void> run_control(ControlKey key, std::string_view sql);
  // While one lives, the connection runs every statement as its own (the store's migrations
  // and start-up steps on the writer).
  class OwnStatements {
   public:
    OwnStatements(Connection& connection, ControlKey /*key*/) : connection_(connection) {
      ++connection_.own_statements_;
    }
    ~OwnStatements() { --connection_.own_statements_; }
    OwnStatements(const OwnStatements&) = delete;
    OwnStatements& operator=(const OwnStatements&) = delete;

   private:
    Connection& connection_;
  };

  // A cheap round trip proving the connection still answers.
  bool ping();
  // True when no transaction is open on this connection.
  bool in_autocommit() const;
  // True once a statement failed in a way that leaves the connection unusable (I/O error, a
  // corrupt or vanished file): its pool closes it instead of handing it out again.
  bool broken() const { return broken_; }
  sqlite3* handle() const { return db_; }
  Error last_error() const;
  // The last statement failure since the connection's latest Transaction::begin (or since it
  // opened): what made SQLite roll a transaction back by itself, when it did.
  const std::optional<Error>& failure_in_transaction() const { return failure_in_transaction_; }

  // Calls `failed` with SQLite's extended result code whenever a statement of this connection
  // fails (on the failing thread, the connection held). A second call replaces the first.
  void on_failure(std::function<void(int code)> failed);

  // Calls `after_commit` (on the committing thread, once the COMMIT of a Transaction succeeded
  // and the connection went back to its owner) when that transaction inserted a row into
  // `table`. One table per connection; a
  // second call replaces the first. Autocommit statements outside a Transaction do not signal.
  void watch_inserts(std::string table, std::function<void()> after_commit);

  // Calls `committed` after every commit that wrote to the write-ahead log, still inside that
  // COMMIT (on its thread, the connection held), with the log's length in frames. This replaces
  // SQLite's automatic checkpoint on this connection: copying the log back into the database
  // file is then up to `committed` (see Checkpointer). A second call replaces the first.
  void on_wal_commit(std::function<void(Connection&, int frames)> committed);

  // Copies what it can of the write-ahead log back into the database file without waiting for
  // any reader or writer (SQLITE_CHECKPOINT_PASSIVE), and says how long the log is and how much
  // of it is now in the file. SQLITE_BUSY (another checkpoint is running) is not a failure:
  // nothing is copied this time, and both counts are zero.
  Result<WalFrames> checkpoint_passive();
  // Copies the whole log back and has the next write start it again from its beginning, waiting
  // at most `longest_wait` for readers that still use the old log (SQLITE_CHECKPOINT_RESTART;
  // journal_size_limit then cuts the file at the next commit). It takes the write lock, so it is
  // for the writer connection between its transactions. SQLITE_BUSY (a reader stayed, or a
  // checkpoint of another connection was running) is not a failure: false is returned.
  Result<bool> checkpoint_restart(std::chrono::milliseconds longest_wait);
  // Copies the whole log back and starts the next one from its beginning, waiting for readers
  // that still use the old log (SQLITE_CHECKPOINT_TRUNCATE; the file is cut to zero bytes).
  // SQLITE_BUSY (a reader or writer kept it from finishing) is not a failure: false is returned.
  Result<bool> checkpoint_truncate();

 private:
  friend class Query;
  friend class Transaction;
  explicit Connection(sqlite3* db);
  // SQLite's authorizer of a connection that refuses control statements.
  static int refuse_control_statements(void* self, int action, const char* a, const char* b,
                                       const char* db, const char* trigger);

  // A statement for `sql`: from the cache when free there, else prepared (and cached when
  // there is room). `cached` tells the caller where to give it back.
  int take_statement(std::string_view sql, sqlite3_stmt** stmt, bool* cached);
  void give_back_statement(sqlite3_stmt* stmt);
  void note_failure(int code);
  // `code`, or an I/O error in its place for pages found torn while the disk itself no longer
  // reads the file (a medium gone or shut down answers some reads with what SQLite takes for a
  // damaged page): that fault is the disk's, not the file's.
  int as_the_disk_fails(int code) const;
  // The failure SQLite holds now, with `message`.
  Error error_of(std::string message) const;

  sqlite3* db_;
  std::unique_ptr<StatementCache> cache_;
  bool broken_ = false;
  bool query_only_ = false;
  int own_statements_ = 0;  // above zero: the authorizer lets control statements through
  std::optional<Error> failure_in_transaction_;
  std::function<void(int)> failed_;
  int busy_timeout_ms_ = 0;  // as opened; a checkpoint_restart puts it back
  std::string watched_table_;
  std::function<void()> after_commit_;
  bool watched_insert_ = false;  // since the last COMMIT or ROLLBACK
  std::function<void(Connection&, int)> wal_committed_;
};

}  // namespace kelpo::store::db
