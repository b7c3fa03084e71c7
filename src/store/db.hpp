#pragma once

// The database layer: a thin RAII layer over SQLite's C API.
//
//   Connection   one open database connection (settings applied at open) and its statement cache
//   Query        a prepared statement with its arguments bound to ?1..?N in order
//   Row          one result row, read by column NAME with storage-class checks
//   RowReader    fills a row record field by field, stopping at the first error
//   Transaction  BEGIN IMMEDIATE (or deferred) ... COMMIT; rolls back when dropped uncommitted
//
// The pool of connections is in store/pool.hpp.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "store/db_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kelpo::store::db {

enum class JournalMode { Wal };
enum class Synchronous { Normal, Full };

// How a new connection is opened. Every connection runs, after its busy timeout, the set
// pragmas in one batch in this order: journal_mode, foreign_keys, synchronous.
struct ConnectOptions {
  std::filesystem::path path;
  bool create_if_missing = false;
  std::optional<JournalMode> journal_mode;
  std::optional<Synchronous> synchronous;
  std::optional<bool> foreign_keys;
  std::optional<std::chrono::milliseconds> busy_timeout;
};

// Bytes bound as a BLOB.
struct Blob {
  std::span<const std::uint8_t> bytes;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

int bind_null(sqlite3_stmt* stmt, int index);
int bind_int(sqlite3_stmt* stmt, int index, std::int64_t value);
int bind_double(sqlite3_stmt* stmt, int index, double value);
int bind_text(sqlite3_stmt* stmt, int index, std::string_view value);
int bind_blob(sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> value);

template <class T>
int bind_arg(sqlite3_stmt* stmt, int index, const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, std::nullopt_t>) {
    return bind_null(stmt, index);
  } else if constexpr (is_optional<U>) {
    return value ? bind_arg(stmt, index, *value) : bind_null(stmt, index);
  } else if constexpr (std::is_same_v<U, bool>) {
    return bind_int(stmt, index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<U>) {
    if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(std::int64_t)) {
      if (value > static_cast<U>(std::numeric_limits<std::int64_t>::max())) {
        core::fault("integer argument does not fit a database integer");
      }
    }
    return bind_int(stmt, index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<U>) {
    return bind_double(stmt, index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<U, Blob>) {
    return bind_blob(stmt, index, value.bytes);
  } else if constexpr (std::is_same_v<U, std::vector<std::uint8_t>>) {
    return bind_blob(stmt, index, value);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return bind_text(stmt, index, std::string_view(value));
  } else {
    static_assert(sizeof(U) == 0, "this type cannot be bound to a statement");
  }
}
}  // namespace detail

class Connection;

// One result row. Valid only while the query that produced it sits on that row.
//
// Column kinds and what `get<T>` accepts (a value of any other storage class fails):
//   std::string                     TEXT (valid UTF-8); NULL reads as ""
//   std::optional<std::string>      TEXT; NULL reads as absent
//   std::int64_t                    INTEGER; NULL reads as 0
//   std::optional<std::int64_t>     INTEGER; NULL reads as absent
//   bool                            INTEGER, true when not 0; NULL reads as false
//   std::optional<bool>             INTEGER; NULL reads as absent
//   std::vector<std::uint8_t>       BLOB; NULL reads as empty
//   std::optional<std::vector<std::uint8_t>>  BLOB; NULL reads as absent
// Column names match byte for byte: "Name" does not serve "name".
class Row {
 public:
  template <class T>
  Result<T> get(std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(std::move(index).error());
    return get_at<T>(*index);
  }

  template <class T>
  Result<T> get_at(int index) const;

  Result<int> index_of(std::string_view column) const;
  int column_count() const { return static_cast<int>(names_->size()); }
  std::string_view column_name(int index) const { return (*names_)[index]; }

 private:
  friend class Query;
  Row(sqlite3_stmt* stmt, const std::vector<std::string_view>* names)
      : stmt_(stmt), names_(names) {}

  sqlite3_stmt* stmt_;
  const std::vector<std::string_view>* names_;
};

template <>
Result<std::string> Row::get_at<std::string>(int index) const;
template <>
Result<std::optional<std::string>> Row::get_at<std::optional<std::string>>(int index) const;
template <>
Result<std::int64_t> Row::get_at<std::int64_t>(int index) const;
template <>
Result<std::optional<std::int64_t>> Row::get_at<std::optional<std::int64_t>>(int index) const;
template <>
Result<bool> Row::get_at<bool>(int index) const;
template <>
Result<std::optional<bool>> Row::get_at<std::optional<bool>>(int index) const;
template <>
Result<std::vector<std::uint8_t>> Row::get_at<std::vector<std::uint8_t>>(int index) const;
template <>
Result<std::optional<std::vector<std::uint8_t>>>
Row::get_at<std::optional<std::vector<std::uint8_t>>>(int index) const;

// Reads a row record field by field; the field's C++ type picks the column kind (see Row).
// The first failing field ends the read and `finish` returns that error.
class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}

  template <class T>
  RowReader& field(std::string_view column, T& out) {
    if (error_) return *this;
    auto value = row_.get<T>(column);
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value).error();
    }
    return *this;
  }

  template <class T>
  Result<T> finish(T&& record) {
    if (error_) return std::unexpected(std::move(*error_));
    return std::forward<T>(record);
  }

 private:
  const Row& row_;
  std::optional<Error> error_;
};

// A row record lists its columns once, in `visit_fields(record, visit)`, calling
// `visit("column", record.field)` for each field in the order of its table; tests walk the
// same list to show a record field by field. The fetch calls below read such a record straight
// from a row:
//
//   struct StationRow {
//     std::string id;
//     std::int64_t sort = 0;
//     template <class Self, class Visit>
//     static void visit_fields(Self& r, Visit&& visit) {
//       visit("id", r.id);
//       visit("sort", r.sort);
//     }
//   };
//   auto stations = conn.query("SELECT id, sort FROM station").fetch_all<StationRow>();
template <class R>
concept FieldRecord = std::default_initializable<R> && requires(R& record) {
  R::visit_fields(record, [](std::string_view, auto&) {});
};

// Reads one result row into R by column name; the first failing column is the error.
template <FieldRecord R>
Result<R> read_record(const Row& row) {
  R record;
  RowReader reader(row);
  R::visit_fields(record,
                  [&reader](std::string_view column, auto& field) { reader.field(column, field); });
  return reader.finish(std::move(record));
}

// A prepared statement with its arguments bound; run it once with one of the fetch or
// execute calls. A failure to prepare or bind is kept and returned by that call. The statement
// usually comes from its connection's cache and goes back to it, reset, when the query is dropped.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  // Runs the statement to its end; answers the number of rows it changed.
  Result<std::uint64_t> execute();

  // Every row through `from_row` (a callable `Result<T>(const Row&)`), in the query's order.
  // The first row that fails ends the call with that error; no partial list is returned.
  template <class F>
  auto fetch_all(F&& from_row)
      -> Result<std::vector<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    std::vector<T> out;
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return out;
      auto record = from_row(current_row());
      if (!record) return std::unexpected(std::move(record).error());
      out.push_back(std::move(*record));
    }
  }

  // The first row, or nothing when the query yields none. Reads no other row.
  template <class F>
  auto fetch_optional(F&& from_row)
      -> Result<std::optional<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    auto more = step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return std::optional<T>{};
    auto record = from_row(current_row());
    if (!record) return std::unexpected(std::move(record).error());
    return std::optional<T>(std::move(*record));
  }

  // The first row; no row is the RowNotFound error.
  template <class F>
  auto fetch_one(F&& from_row)
      -> Result<typename std::invoke_result_t<F&, const Row&>::value_type> {
    auto first = fetch_optional(std::forward<F>(from_row));
    if (!first) return std::unexpected(std::move(first).error());
    if (!*first) return std::unexpected(Error::row_not_found());
    return std::move(**first);
  }

  // The same three calls reading each row into the row record R (see FieldRecord).
  template <FieldRecord R>
  Result<std::vector<R>> fetch_all() {
    return fetch_all(read_record<R>);
  }
  template <FieldRecord R>
  Result<std::optional<R>> fetch_optional() {
    return fetch_optional(read_record<R>);
  }
  template <FieldRecord R>
  Result<R> fetch_one() {
    return fetch_one(read_record<R>);
  }

  // The first column of the first row, read as T (see Row); no row is RowNotFound.
  template <class T>
  Result<T> fetch_scalar() {
    return fetch_one([](const Row& row) { return row.get_at<T>(0); });
  }

  // The first column of the first row, or nothing when the query yields no row.
  template <class T>
  Result<std::optional<T>> fetch_optional_scalar() {
    return fetch_optional([](const Row& row) { return row.get_at<T>(0); });
  }

  // Calls `on_row` (a callable `Result<void>(const Row&)`) for each row as it arrives.
  template <class F>
  Result<void> for_each(F&& on_row) {
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return {};
      auto done = on_row(current_row());
      if (!done) return std::unexpected(std::move(done).error());
    }
  }

 private:
  friend class Connection;
  Query(Connection& connection, std::string_view sql, std::shared_ptr<void> keep_alive);
  explicit Query(Error error);

  template <class... Args>
  void bind_all(const Args&... args) {
    if (error_ || stmt_ == nullptr) return;
    check_argument_count(static_cast<int>(sizeof...(Args)));
    int index = 0;
    ((error_ ? void() : check_bind(detail::bind_arg(stmt_, ++index, args))), ...);
  }
  void check_argument_count(int given);
  void check_bind(int rc);
  Result<bool> step();
  Row current_row();

  // Declared first so that it is released last: the statement is finalized before the
  // pooled connection it runs on goes back to the pool.
  std::shared_ptr<void> keep_alive_;
  Connection* connection_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;  // the statement belongs to the connection's cache
  std::optional<Error> error_;
  std::vector<std::string_view> names_;
  bool names_read_ = false;

  template <class... Args>
  friend Query make_query(Connection&, std::string_view, std::shared_ptr<void>, const Args&...);
  friend Query failed_query(Error);
};

template <class... Args>
Query make_query(Connection& connection, std::string_view sql, std::shared_ptr<void> keep_alive,
                 const Args&... args) {
  Query query(connection, sql, std::move(keep_alive));
  query.bind_all(args...);
  return query;
}
Query failed_query(Error error);

// The statements of one connection kept prepared, by SQL text; see Connection.
class StatementCache;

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

  // A cheap round trip proving the connection still answers.
  bool ping();
  // True when no transaction is open on this connection.
  bool in_autocommit() const;
  // True once a statement failed in a way that leaves the connection unusable (I/O error, a
  // corrupt or vanished file): its pool closes it instead of handing it out again.
  bool broken() const { return broken_; }
  sqlite3* handle() const { return db_; }
  Error last_error() const;

  // Calls `after_commit` (on this connection's thread, right after the COMMIT of a Transaction
  // succeeded) when that transaction inserted a row into `table`. One table per connection; a
  // second call replaces the first. Autocommit statements outside a Transaction do not signal.
  void watch_inserts(std::string table, std::function<void()> after_commit);

 private:
  friend class Query;
  friend class Transaction;
  explicit Connection(sqlite3* db);

  // A statement for `sql`: from the cache when free there, else prepared (and cached when
  // there is room). `cached` tells the caller where to give it back.
  int take_statement(std::string_view sql, sqlite3_stmt** stmt, bool* cached);
  void give_back_statement(sqlite3_stmt* stmt);
  void note_failure(int code);
  void committed();

  sqlite3* db_;
  std::unique_ptr<StatementCache> cache_;
  bool broken_ = false;
  std::string watched_table_;
  std::function<void()> after_commit_;
  bool watched_insert_ = false;  // since the last COMMIT or ROLLBACK
};

enum class Begin {
  Immediate,  // takes the write lock at once: for every transaction that may write
  Deferred,   // takes locks as statements need them: for read-only snapshots
};

// An open transaction on one connection; rolls back when dropped without a commit.
// Pass it wherever a `db::Connection&` is taken: it converts implicitly.
class Transaction {
 public:
  // `keep_alive` holds what owns the connection (a pooled connection) for the
  // transaction's life.
  static Result<Transaction> begin(Connection& connection, Begin mode = Begin::Immediate,
                                   std::shared_ptr<void> keep_alive = nullptr);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  // Rolls back now; also what dropping the transaction does.
  void rollback();

  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    return connection().query(sql, args...);
  }

  Connection& connection() {
    if (connection_ == nullptr) core::fault("transaction used after it ended");
    return *connection_;
  }
  operator Connection&() { return connection(); }
  bool active() const { return active_; }

 private:
  Transaction(Connection& connection, std::shared_ptr<void> keep_alive)
      : keep_alive_(std::move(keep_alive)), connection_(&connection) {}

  std::shared_ptr<void> keep_alive_;
  Connection* connection_;
  bool active_ = true;
};

}  // namespace kelpo::store::db
