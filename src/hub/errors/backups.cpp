#include "hub/errors/backups.hpp"

namespace kelpo::hub::error {

ApiError map_backups_error(const store::backup::BackupError& e) {
  using Kind = store::backup::BackupError::Kind;
  switch (e.kind()) {
    case Kind::no_database_file:
      return ApiError(409, "backups_unavailable", "This hub has no database file to back up");
    case Kind::unusable:
      return ApiError(422, "invalid_backup",
                      "That file isn't a usable kelpo backup (" + e.detail() + ")");
    case Kind::too_new:
      return ApiError(422, "backup_too_new", "That backup was made by a newer version of kelpo");
    case Kind::folder_full:
      return ApiError(507, "backup_folder_full",
                      "The disk of the backup folder " + e.detail() +
                          " is full: free some space on it or choose another backup folder");
    case Kind::store:
      break;
  }
  if (const auto* io = e.store()->io()) {
    return ApiError(500, "backup_failed", "Couldn't write the backup: " + io->text);
  }
  return map_store_error(*e.store());
}

}  // namespace kelpo::hub::error
