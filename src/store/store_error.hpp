#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "store/db/errors.hpp"
#include "store/storage_fault.hpp"

namespace kelpo::store {

// A failed migration run at open; `text` is the whole message ("migration 6 was previously
// applied but has been modified", ...).
struct MigrateError {
  std::string text;
};

// A failed file operation (staged restore, backup files). `text` is the operating system's
// message for the failure.
struct IoError {
  std::error_code code;
  std::string text;
};

// A stored JSON text that does not read. `what` names the place ("setting",
// "event payload", "audit details", "online_order.lines", "plugin.settings").
struct JsonError {
  const char* what;
  std::string reader_message;
};

// The one error of the store foundation, and the store case of every domain error.
// Database, migration and file errors convert implicitly, so a store operation can
// return them as they come:
//   if (!rows) return std::unexpected(std::move(rows).error());   // db::Error -> StoreError
class StoreError {
 public:
  enum class Kind { Database, Migrate, Io, Json };

  StoreError(db::Error error) : value_(std::move(error)) {}
  StoreError(MigrateError error) : value_(std::move(error)) {}
  StoreError(IoError error) : value_(std::move(error)) {}
  StoreError(JsonError error) : value_(std::move(error)) {}

  static StoreError json(const char* what, std::string reader_message) {
    return StoreError(JsonError{what, std::move(reader_message)});
  }
  static StoreError io(std::error_code code) { return StoreError(IoError{code, code.message()}); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // The carried error, or null when the kind differs.
  const db::Error* database() const { return std::get_if<db::Error>(&value_); }
  const MigrateError* migrate() const { return std::get_if<MigrateError>(&value_); }
  const IoError* io() const { return std::get_if<IoError>(&value_); }
  const JsonError* json() const { return std::get_if<JsonError>(&value_); }

  // The disk's refusal this failure carries (SQLite's SQLITE_FULL, SQLITE_IOERR or
  // SQLITE_CORRUPT, a file operation's ENOSPC or EIO, a data folder gone from its path), if any.
  std::optional<StorageFault> storage_fault() const;

  // The form for logs: the carried error's own text; for JSON
  // "invalid JSON in <what>: <reader message>".
  std::string text() const;

 private:
  std::variant<db::Error, MigrateError, IoError, JsonError> value_;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

}  // namespace kelpo::store
