#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace kelpo::store::db {

// A failure of the database layer: a statement, the pool, or decoding a row.
// `text()` is the form written to logs and carried inside StoreError.
class Error {
 public:
  enum class Kind {
    Sqlite,          // SQLite refused a statement; carries its extended result code and message
    PoolTimedOut,    // no connection became free in time
    PoolClosed,      // the pool was closed
    RowNotFound,     // a query that needed a row got none
    ColumnNotFound,  // the result has no column of the asked name
    ColumnDecode,    // the value's storage class (or encoding) does not fit the read
    WriteOnReader,   // a statement that writes ran on a query_only connection: a program fault,
                     // never the disk's; carries SQLite's code (SQLITE_READONLY) and message
    FilesGone,       // the database's folder or file is no longer the one at its path (moved
                     // aside or deleted under the running store): nothing written is kept there
  };

  static Error sqlite(int extended_code, std::string message);
  static Error pool_timed_out();
  static Error pool_closed();
  static Error row_not_found();
  static Error column_not_found(std::string column);
  static Error column_decode(std::string column, std::string reason);
  static Error write_on_reader(std::string message);
  static Error files_gone();

  Kind kind() const { return kind_; }
  // SQLite's extended result code (for example 2067 for a broken UNIQUE constraint); 0 when
  // the error did not come from SQLite.
  int sqlite_code() const { return code_; }
  // The primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...); 0 when not from SQLite.
  int sqlite_primary_code() const { return code_ & 0xff; }
  bool is_constraint() const;
  bool is_busy() const;
  // For Sqlite: SQLite's message; for column errors: the column's name.
  const std::string& message() const { return message_; }
  std::string text() const;

 private:
  Error(Kind kind, int code, std::string message, std::string reason = {})
      : kind_(kind), code_(code), message_(std::move(message)), reason_(std::move(reason)) {}

  Kind kind_;
  int code_;
  std::string message_;
  std::string reason_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace kelpo::store::db
