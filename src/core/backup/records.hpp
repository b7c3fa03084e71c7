#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/settings/records.hpp"

// The answers of the backup routes. Only written, never read from a client.
namespace kelpo::core {

// One backup file of the folder in use.
struct BackupFile {
  std::string name;
  std::string path;
  std::int64_t size_bytes = 0;
  std::int64_t created_at = 0;  // the file's last-modified time, Unix ms

  bool operator==(const BackupFile&) const = default;
};

constexpr auto describe(json::For<BackupFile>) {
  using json::field;
  return json::record<BackupFile>(
      "BackupFile", field("name", &BackupFile::name), field("path", &BackupFile::path),
      field("sizeBytes", &BackupFile::size_bytes), field("createdAt", &BackupFile::created_at));
}

// GET /backups and PUT /settings/backup: the settings in force, the status and the files.
struct BackupOverview {
  BackupSettings settings;
  std::string folder;
  std::optional<std::int64_t> last_backup_at;
  std::optional<std::string> last_error;
  bool restore_pending = false;
  std::vector<BackupFile> files;
};

constexpr auto describe(json::For<BackupOverview>) {
  using json::field;
  return json::record<BackupOverview>(
      "BackupOverview", field("settings", &BackupOverview::settings),
      field("folder", &BackupOverview::folder)
          .doc("Where backups go now (the configured folder or the default one)."),
      field("lastBackupAt", &BackupOverview::last_backup_at),
      field("lastError", &BackupOverview::last_error)
          .doc("The last scheduled backup failed with this (cleared on success)."),
      field("restorePending", &BackupOverview::restore_pending)
          .doc("A restore is staged; it applies when kelpo restarts."),
      field("files", &BackupOverview::files));
}

// POST /backups/restore: the restaurant named in the staged backup, and the restart it needs.
struct RestoreStaged {
  std::optional<std::string> restaurant;
  bool restart_required = true;
};

constexpr auto describe(json::For<RestoreStaged>) {
  using json::field;
  return json::record<RestoreStaged>(
      "RestoreStaged", field("restaurant", &RestoreStaged::restaurant),
      field("restartRequired", &RestoreStaged::restart_required)
          .doc("kelpo must restart to finish; until then nothing changes."));
}

}  // namespace kelpo::core
