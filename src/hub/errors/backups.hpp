#pragma once

#include "hub/errors/common.hpp"
#include "store/backup/errors.hpp"

// Backups and restores: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Backup failures: 409 `backups_unavailable` without a database file, 422 `invalid_backup`
// with the detail, 422 `backup_too_new`, 500 `backup_failed` for a file failure with the
// system's text, and the logged 500 `internal_error` for any other store failure.
ApiError map_backups_error(const store::backup::BackupError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::backup::BackupError> : ConvertedBy<error::map_backups_error> {};

}  // namespace kelpo::hub
