#include "store/db/connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "store/db/statement_cache.hpp"

namespace kelpo::store::db {

namespace {

// Process-wide SQLite settings, made once before the library initialises. Memory statistics
// off: with them on, every allocation of every connection takes one process-wide mutex, which
// serialises all readers under load.
void configure_library() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Failures after which the connection is not to be trusted again (its file is gone, unreadable
// or damaged); anything else (a constraint, a busy database, a bad statement) leaves it usable.
bool breaks_connection(int code) {
  switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return false;
  }
}

// "file:<path>?immutable=1", the path's URI-special bytes percent-encoded so a name holding
// '?', '#' or '%' still names that file.
std::string immutable_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xf]);
    } else {
      uri.push_back(static_cast<char>(c));
    }
  }
  uri += "?immutable=1";
  return uri;
}

}  // namespace

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

Result<std::unique_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  configure_library();
  sqlite3* raw = nullptr;
  // Never through a link at the file's own name: what it points at is no file of this program's.
  int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  std::string name = options.path.string();
  if (options.read_only || options.immutable) {
    flags =
        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
  }
  if (options.immutable) {
    flags |= SQLITE_OPEN_URI;
    name = immutable_uri(name);
  }
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = raw != nullptr ? Error::sqlite(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw))
                                 : Error::sqlite(rc, sqlite3_errstr(rc));
    sqlite3_close(raw);
    return std::unexpected(std::move(error));
  }
  std::unique_ptr<Connection> connection(new Connection(raw));
  sqlite3_extended_result_codes(raw, 1);
  connection->query_only_ = options.query_only;

  if (options.busy_timeout) {
    connection->busy_timeout_ms_ = static_cast<int>(options.busy_timeout->count());
    sqlite3_busy_timeout(raw, connection->busy_timeout_ms_);
  }
  std::string pragmas;
  if (options.journal_mode) pragmas += "PRAGMA journal_mode = WAL;\n";
  if (options.foreign_keys) {
    pragmas +=
        *options.foreign_keys ? "PRAGMA foreign_keys = ON;\n" : "PRAGMA foreign_keys = OFF;\n";
  }
  if (options.synchronous) {
    pragmas += *options.synchronous == Synchronous::Normal ? "PRAGMA synchronous = NORMAL;\n"
                                                           : "PRAGMA synchronous = FULL;\n";
  }
  if (options.automatic_checkpoint) {
    pragmas += *options.automatic_checkpoint ? "PRAGMA wal_autocheckpoint = 1000;\n"
                                             : "PRAGMA wal_autocheckpoint = 0;\n";
  }
  if (options.journal_size_limit) {
    pragmas += "PRAGMA journal_size_limit = " + std::to_string(*options.journal_size_limit) + ";\n";
  }
  if (options.page_cache_kib) {
    pragmas += "PRAGMA cache_size = -" + std::to_string(*options.page_cache_kib) + ";\n";
  }
  if (options.temp_in_memory) {
    pragmas += *options.temp_in_memory ? "PRAGMA temp_store = MEMORY;\n"
                                       : "PRAGMA temp_store = DEFAULT;\n";
  }
  // Last: the pragmas before it may change the connection's journal (a no-op on a WAL file).
  if (options.query_only) pragmas += "PRAGMA query_only = 1;\n";
  if (!pragmas.empty()) {
    auto done = connection->execute_batch(pragmas);
    if (!done) return std::unexpected(std::move(done).error());
  }
  // Last: the pragmas above are the connection's own.
  if (options.refuse_control)
    sqlite3_set_authorizer(raw, refuse_control_statements, connection.get());
  return connection;
}

Connection::~Connection() {
  cache_->clear();
  sqlite3_close_v2(db_);
}

namespace {

// A pragma that only reads what the connection or the file is: asked with no value, or, for
// the checks and the schema's descriptions, naming what to look at.
bool reads_only(const char* pragma, const char* value) {
  constexpr std::array<std::string_view, 13> kReadWithoutValue{
      "page_size",    "page_count",         "freelist_count",    "journal_mode", "synchronous",
      "foreign_keys", "query_only",         "busy_timeout",      "temp_store",   "cache_size",
      "user_version", "wal_autocheckpoint", "journal_size_limit"};
  constexpr std::array<std::string_view, 6> kReadWithOrWithoutValue{
      "integrity_check", "quick_check", "foreign_key_check",
      "table_info",      "index_list",  "index_info"};
  const auto named = [pragma](const auto& names) {
    return std::ranges::any_of(names, [pragma](std::string_view name) {
      return sqlite3_stricmp(pragma, name.data()) == 0;
    });
  };
  return named(kReadWithOrWithoutValue) || (value == nullptr && named(kReadWithoutValue));
}

}  // namespace

int Connection::refuse_control_statements(void* self, int action, const char* a, const char* b,
                                          const char* /*db*/, const char* /*trigger*/) {
  if (static_cast<Connection*>(self)->own_statements_ > 0) return SQLITE_OK;
  switch (action) {
    case SQLITE_PRAGMA:
      return reads_only(a, b) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

Result<void> Connection::run_control(ControlKey key, std::string_view sql) {
  const OwnStatements own(*this, key);
  return execute_batch(sql);
}

int Connection::take_statement(std::string_view sql, sqlite3_stmt** stmt, bool* cached) {
  if (sqlite3_stmt* hit = cache_->take(sql)) {
    *stmt = hit;
    *cached = true;
    return SQLITE_OK;
  }
  // A statement prepared as the connection's own stays out of the cache, where a handler's
  // same text would find it prepared.
  const bool keep = own_statements_ == 0 && cache_->admit(sql);
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    keep ? SQLITE_PREPARE_PERSISTENT : 0, stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    *cached = false;
    return rc;
  }
  *cached = keep && *stmt != nullptr;
  if (*cached) cache_->insert(sql, *stmt);
  return SQLITE_OK;
}

void Connection::give_back_statement(sqlite3_stmt* stmt) { cache_->give_back(stmt); }

void Connection::note_failure(int code) {
  const int extended = sqlite3_extended_errcode(db_);
  if (breaks_connection(code) || breaks_connection(extended)) broken_ = true;
  // The extended code names the same failure more exactly, when SQLite still holds it.
  const int named = as_the_disk_fails((extended & 0xff) == (code & 0xff) ? extended : code);
  failure_in_transaction_ = Error::sqlite(named, sqlite3_errmsg(db_));
  if (failed_) failed_(named);
}

void Connection::on_failure(std::function<void(int code)> failed) { failed_ = std::move(failed); }

void Connection::watch_inserts(std::string table, std::function<void()> after_commit) {
  watched_table_ = std::move(table);
  after_commit_ = std::move(after_commit);
  sqlite3_update_hook(
      db_,
      [](void* self, int op, const char*, const char* table, sqlite3_int64) {
        auto* connection = static_cast<Connection*>(self);
        if (op == SQLITE_INSERT && connection->watched_table_ == table) {
          connection->watched_insert_ = true;
        }
      },
      this);
  sqlite3_rollback_hook(
      db_, [](void* self) { static_cast<Connection*>(self)->watched_insert_ = false; }, this);
}

void Connection::on_wal_commit(std::function<void(Connection&, int)> committed) {
  wal_committed_ = std::move(committed);
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int frames) {
        auto* connection = static_cast<Connection*>(self);
        connection->wal_committed_(*connection, frames);
        return SQLITE_OK;
      },
      this);
}

Result<WalFrames> Connection::checkpoint_passive() {
  WalFrames frames;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames.logged,
                                           &frames.copied);
  if (rc == SQLITE_OK) return frames;
  if (rc == SQLITE_BUSY) return WalFrames{};
  note_failure(rc);
  return std::unexpected(last_error());
}

Result<bool> Connection::checkpoint_restart(std::chrono::milliseconds longest_wait) {
  sqlite3_busy_timeout(db_, static_cast<int>(longest_wait.count()));
  const int rc =
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
  if (rc == SQLITE_OK) return true;
  if (rc == SQLITE_BUSY) return false;
  note_failure(rc);
  return std::unexpected(last_error());
}

Result<bool> Connection::checkpoint_truncate() {
  const int rc =
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  if (rc == SQLITE_BUSY) return false;
  note_failure(rc);
  return std::unexpected(last_error());
}

Result<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string what = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  note_failure(rc);
  return std::unexpected(error_of(std::move(what)));
}

bool Connection::ping() { return execute_batch("SELECT 1").has_value(); }

bool Connection::in_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

Error Connection::last_error() const { return error_of(sqlite3_errmsg(db_)); }

int Connection::as_the_disk_fails(int code) const {
  if ((code & 0xff) != SQLITE_CORRUPT && (code & 0xff) != SQLITE_NOTADB) return code;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return code;
  }
  char header[100];
  const int read = file->pMethods->xRead(file, header, sizeof header, 0);
  return read == SQLITE_OK || read == SQLITE_IOERR_SHORT_READ ? code : SQLITE_IOERR_READ;
}

Error Connection::error_of(std::string message) const {
  const int code = as_the_disk_fails(sqlite3_extended_errcode(db_));
  // query_only answers a write with the bare code; a disk's refusals carry extended ones.
  if (query_only_ && code == SQLITE_READONLY) return Error::write_on_reader(std::move(message));
  return Error::sqlite(code, std::move(message));
}

}  // namespace kelpo::store::db
