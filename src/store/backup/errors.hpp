#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "store/store_error.hpp"

// Why a backup operation failed; the hub converts it in hub/errors/backups.
namespace kelpo::store::backup {

// The failure of a backup operation.
class BackupError {
 public:
  enum class Kind {
    no_database_file,  // the store has no file (an in-memory test store)
    unusable,          // not a backup this program can restore; `detail` says why
    too_new,           // made by a newer schema than this program's
    folder_full,       // the backup folder's disk has no room, while the database's has some;
                       // `detail` is the folder
    store,             // a database, file or JSON failure
  };

  static BackupError no_database_file() { return BackupError(Kind::no_database_file, {}); }
  static BackupError unusable(std::string detail) {
    return BackupError(Kind::unusable, std::move(detail));
  }
  static BackupError too_new() { return BackupError(Kind::too_new, {}); }
  static BackupError folder_full(std::string folder) {
    return BackupError(Kind::folder_full, std::move(folder));
  }
  BackupError(StoreError error)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::store), store_(std::move(error)) {}
  BackupError(db::Error error)  // NOLINT(google-explicit-constructor)
      : BackupError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }
  // "this database has no file to back up", "not an kelpo backup: <detail>", "the backup is
  // from a newer version", "the backup folder's disk is full: <folder>", or the store error's
  // own text.
  std::string text() const;
  // What the backups page tells the owner (`backup.last_error`): a full or failing disk and
  // any other database failure in the owner's words, never SQLite's; a file error (a folder
  // that is a file, say) as the system names it; the other kinds as `text`.
  std::string owner_text() const;

 private:
  BackupError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  std::optional<StoreError> store_;
};

template <class T>
using BackupResult = std::expected<T, BackupError>;

}  // namespace kelpo::store::backup
