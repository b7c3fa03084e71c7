#include "store/db/transaction.hpp"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

#include "store/utf8.hpp"

namespace kelpo::store::db {

namespace detail {
int bind_null(sqlite3_stmt* stmt, int index) { return sqlite3_bind_null(stmt, index); }
int bind_int(sqlite3_stmt* stmt, int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt, index, value);
}
int bind_double(sqlite3_stmt* stmt, int index, double value) {
  return sqlite3_bind_double(stmt, index, value);
}
int bind_text(sqlite3_stmt* stmt, int index, std::string_view value) {
  return sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}
int bind_blob(sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> value) {
  // A zero-length blob still binds as a BLOB, not as NULL.
  static const std::uint8_t empty = 0;
  const void* data = value.empty() ? &empty : value.data();
  return sqlite3_bind_blob64(stmt, index, data, value.size(), SQLITE_TRANSIENT);
}
}  // namespace detail

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

Error mismatch(std::string_view column, const char* expected, int found) {
  return Error::column_decode(std::string(column), std::string("mismatched types; expected ") +
                                                       expected + ", found " +
                                                       storage_class_name(found));
}

}  // namespace

// ---- Row ----

Result<int> Row::index_of(std::string_view column) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return static_cast<int>(i);
  }
  return std::unexpected(Error::column_not_found(std::string(column)));
}

template <>
Result<std::optional<std::string>> Row::get_at<std::optional<std::string>>(int index) const {
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(column_name(index), "TEXT", type));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  std::string_view text(bytes == nullptr ? "" : bytes, size);
  if (!is_valid_utf8(text)) {
    return std::unexpected(
        Error::column_decode(std::string(column_name(index)), "invalid UTF-8 in TEXT value"));
  }
  return std::optional<std::string>(std::string(text));
}

template <>
Result<std::string> Row::get_at<std::string>(int index) const {
  auto value = get_at<std::optional<std::string>>(index);
  if (!value) return std::unexpected(std::move(value).error());
  return value->value_or(std::string());
}

template <>
Result<std::optional<std::int64_t>> Row::get_at<std::optional<std::int64_t>>(int index) const {
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) {
    return std::unexpected(mismatch(column_name(index), "INTEGER", type));
  }
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

template <>
Result<std::int64_t> Row::get_at<std::int64_t>(int index) const {
  auto value = get_at<std::optional<std::int64_t>>(index);
  if (!value) return std::unexpected(std::move(value).error());
  return value->value_or(0);
}

template <>
Result<std::optional<bool>> Row::get_at<std::optional<bool>>(int index) const {
  auto value = get_at<std::optional<std::int64_t>>(index);
  if (!value) return std::unexpected(std::move(value).error());
  if (!*value) return std::optional<bool>{};
  return std::optional<bool>(**value != 0);
}

template <>
Result<bool> Row::get_at<bool>(int index) const {
  auto value = get_at<std::optional<bool>>(index);
  if (!value) return std::unexpected(std::move(value).error());
  return value->value_or(false);
}

template <>
Result<std::optional<std::vector<std::uint8_t>>>
Row::get_at<std::optional<std::vector<std::uint8_t>>>(int index) const {
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<std::vector<std::uint8_t>>{};
  if (type != SQLITE_BLOB) return std::unexpected(mismatch(column_name(index), "BLOB", type));
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  if (bytes == nullptr)
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{});
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes, bytes + size));
}

template <>
Result<std::vector<std::uint8_t>> Row::get_at<std::vector<std::uint8_t>>(int index) const {
  auto value = get_at<std::optional<std::vector<std::uint8_t>>>(index);
  if (!value) return std::unexpected(std::move(value).error());
  return value->value_or(std::vector<std::uint8_t>{});
}

// ---- Query ----

Query::Query(Connection& connection, std::string_view sql, std::shared_ptr<void> keep_alive)
    : keep_alive_(std::move(keep_alive)), connection_(&connection) {
  const int rc = connection.take_statement(sql, &stmt_, &cached_);
  if (rc != SQLITE_OK) {
    error_ = connection.last_error();
    connection.note_failure(rc);
  } else if (stmt_ == nullptr) {
    // Only white space or comments: nothing to run. Treated as a caller's mistake.
    core::fault("empty SQL statement");
  }
}

Query::Query(Error error) : error_(std::move(error)) {}

Query failed_query(Error error) { return Query(std::move(error)); }

Query::Query(Query&& other) noexcept
    : keep_alive_(std::move(other.keep_alive_)),
      connection_(std::exchange(other.connection_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_),
      error_(std::move(other.error_)),
      names_(std::move(other.names_)),
      names_read_(other.names_read_) {}

Query::~Query() {
  release_statement();
  // keep_alive_ (a pooled connection) is released after this body, once the statement is gone.
}

void Query::release_statement() {
  if (stmt_ == nullptr) return;
  if (cached_) {
    connection_->give_back_statement(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  names_.clear();  // they point into the statement
}

void Query::check_argument_count(int given) {
  const int wanted = sqlite3_bind_parameter_count(stmt_);
  if (wanted != given) {
    core::fault("statement takes " + std::to_string(wanted) + " arguments, " +
                std::to_string(given) + " given");
  }
}

void Query::check_bind(int rc) {
  if (rc != SQLITE_OK) {
    error_ = connection_->last_error();
    connection_->note_failure(rc);
  }
}

Result<bool> Query::step() {
  if (error_) return std::unexpected(*error_);
  if (stmt_ == nullptr) core::fault("query run after it finished");
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    if (!names_read_) {
      const int count = sqlite3_column_count(stmt_);
      names_.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt_, i);
        names_.emplace_back(name == nullptr ? "" : name);
      }
      names_read_ = true;
    }
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  error_ = connection_->last_error();
  connection_->note_failure(rc);
  return std::unexpected(*error_);
}

Row Query::current_row() { return Row(stmt_, &names_); }

Result<std::uint64_t> Query::execute() {
  const RunEnd end{*this};
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) break;
  }
  return static_cast<std::uint64_t>(sqlite3_changes64(connection_->handle()));
}

// ---- Statement cache ----

class StatementCache {
 public:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
    std::uint64_t last_used = 0;
  };

  ~StatementCache() { clear(); }

  // The cached statement for `sql` when it exists and is free; marks it in use.
  sqlite3_stmt* take(std::string_view sql) {
    auto it = by_sql_.find(sql);
    if (it == by_sql_.end() || it->second.in_use) return nullptr;
    it->second.in_use = true;
    it->second.last_used = ++clock_;
    return it->second.stmt;
  }

  // Whether `sql` may get a cache slot: not already cached (a second use while the first runs
  // is prepared apart) and, with the cache full, a free statement to evict.
  bool admit(std::string_view sql) {
    if (by_sql_.find(sql) != by_sql_.end()) return false;
    if (by_sql_.size() < Connection::kStatementCacheSize) return true;
    auto oldest = by_sql_.end();
    for (auto it = by_sql_.begin(); it != by_sql_.end(); ++it) {
      if (it->second.in_use) continue;
      if (oldest == by_sql_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    if (oldest == by_sql_.end()) return false;
    by_stmt_.erase(oldest->second.stmt);
    sqlite3_finalize(oldest->second.stmt);
    by_sql_.erase(oldest);
    return true;
  }

  void insert(std::string_view sql, sqlite3_stmt* stmt) {
    auto [it, added] = by_sql_.emplace(std::string(sql), Entry{stmt, true, ++clock_});
    by_stmt_.emplace(stmt, &it->second);
  }

  void give_back(sqlite3_stmt* stmt) {
    // Reset at once: a statement left mid-way would hold its read snapshot (and in WAL keep the
    // checkpointer from going past it) while it sits unused in the cache.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto it = by_stmt_.find(stmt);
    if (it != by_stmt_.end()) it->second->in_use = false;
  }

  void clear() {
    for (auto& [sql, entry] : by_sql_) sqlite3_finalize(entry.stmt);
    by_sql_.clear();
    by_stmt_.clear();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> by_sql_;
  std::unordered_map<sqlite3_stmt*, Entry*> by_stmt_;
  std::uint64_t clock_ = 0;
};

// ---- Connection ----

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
  if (!pragmas.empty()) {
    auto done = connection->execute_batch(pragmas);
    if (!done) return std::unexpected(std::move(done).error());
  }
  return connection;
}

Connection::~Connection() {
  cache_->clear();
  sqlite3_close_v2(db_);
}

int Connection::take_statement(std::string_view sql, sqlite3_stmt** stmt, bool* cached) {
  if (sqlite3_stmt* hit = cache_->take(sql)) {
    *stmt = hit;
    *cached = true;
    return SQLITE_OK;
  }
  const bool keep = cache_->admit(sql);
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
  const int named = (extended & 0xff) == (code & 0xff) ? extended : code;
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
  return std::unexpected(Error::sqlite(sqlite3_extended_errcode(db_), std::move(what)));
}

bool Connection::ping() { return execute_batch("SELECT 1").has_value(); }

bool Connection::in_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

Error Connection::last_error() const {
  return Error::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection, Begin mode,
                                       std::shared_ptr<void> keep_alive) {
  // Through the statement cache: these three texts run on every transaction.
  auto begun = connection.query(mode == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN").execute();
  if (!begun) return std::unexpected(std::move(begun).error());
  connection.failure_in_transaction_.reset();
  return Transaction(connection, std::move(keep_alive));
}

Transaction Transaction::part_of(Connection& connection, std::unique_ptr<TransactionPart> part) {
  Transaction tx(connection, nullptr);
  tx.part_ = std::move(part);
  return tx;
}

Transaction::Transaction(Transaction&& other) noexcept
    : keep_alive_(std::move(other.keep_alive_)),
      part_(std::move(other.part_)),
      connection_(std::exchange(other.connection_, nullptr)),
      active_(std::exchange(other.active_, false)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  if (!active_) core::fault("commit of a transaction that is no longer open");
  if (part_) {
    // Kept or not, the part is over: the connection is the next caller's.
    active_ = false;
    connection_ = nullptr;
    return std::exchange(part_, nullptr)->commit();
  }
  auto done = connection_->query("COMMIT").execute();
  // Still open: dropping the transaction rolls it back.
  if (!done) return std::unexpected(std::move(done).error());
  active_ = false;
  // The connection goes back now rather than when this object goes out of scope, and before the
  // commit is announced: the writer connection has a queue of callers, and neither the wake-ups
  // of the listeners nor the answer built after a commit need hold it.
  std::function<void()> announce;
  if (std::exchange(connection_->watched_insert_, false)) announce = connection_->after_commit_;
  connection_ = nullptr;
  keep_alive_.reset();
  if (announce) announce();
  return {};
}

void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  if (part_) {
    connection_ = nullptr;
    std::exchange(part_, nullptr)->rollback();
    return;
  }
  // SQLite may already have rolled back by itself (for example after SQLITE_FULL);
  // a ROLLBACK then has nothing to do.
  if (!connection_->in_autocommit()) (void)connection_->query("ROLLBACK").execute();
}

}  // namespace kelpo::store::db
