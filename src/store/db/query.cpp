#include "store/db/query.hpp"

#include <sqlite3.h>

#include <utility>

#include "store/db/connection.hpp"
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

}  // namespace kelpo::store::db
