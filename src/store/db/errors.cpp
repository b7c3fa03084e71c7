#include "store/db/errors.hpp"

#include <sqlite3.h>

namespace kelpo::store::db {

Error Error::sqlite(int extended_code, std::string message) {
  return Error(Kind::Sqlite, extended_code, std::move(message));
}
Error Error::pool_timed_out() { return Error(Kind::PoolTimedOut, 0, {}); }
Error Error::pool_closed() { return Error(Kind::PoolClosed, 0, {}); }
Error Error::row_not_found() { return Error(Kind::RowNotFound, 0, {}); }
Error Error::column_not_found(std::string column) {
  return Error(Kind::ColumnNotFound, 0, std::move(column));
}
Error Error::column_decode(std::string column, std::string reason) {
  return Error(Kind::ColumnDecode, 0, std::move(column), std::move(reason));
}
Error Error::write_on_reader(std::string message) {
  return Error(Kind::WriteOnReader, SQLITE_READONLY, std::move(message));
}

Error Error::files_gone() { return Error(Kind::FilesGone, 0, {}); }

bool Error::is_constraint() const {
  return kind_ == Kind::Sqlite && sqlite_primary_code() == SQLITE_CONSTRAINT;
}
bool Error::is_busy() const {
  return kind_ == Kind::Sqlite &&
         (sqlite_primary_code() == SQLITE_BUSY || sqlite_primary_code() == SQLITE_LOCKED);
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::Sqlite:
      return "error returned from database: (code: " + std::to_string(code_) + ") " + message_;
    case Kind::PoolTimedOut:
      return "pool timed out while waiting for an open connection";
    case Kind::PoolClosed:
      return "attempted to acquire a connection on a closed pool";
    case Kind::RowNotFound:
      return "no rows returned by a query that expected to return at least one row";
    case Kind::ColumnNotFound:
      return "no column found for name: " + message_;
    case Kind::ColumnDecode:
      return "error occurred while decoding column \"" + message_ + "\": " + reason_;
    case Kind::WriteOnReader:
      return "a read connection refuses to write: " + message_;
    case Kind::FilesGone:
      return "the data folder was moved or deleted";
  }
  return "unknown database error";
}

}  // namespace kelpo::store::db
