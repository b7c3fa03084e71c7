#pragma once

// Backups of the hub's database: consistent copies taken while the hub serves, into a folder of
// backup files named "kelpo-" + label + local stamp + ".db", verified before they count, pruned
// to the settings' `keep`. Staging a restore and the swap at start are in backup_restore.hpp.
//
// Every operation may run on any thread, at the same time as others (the scheduled task and the
// routes): each copy goes to a temporary name of its own and takes its final name without ever
// replacing a file. Files written are 0600 whatever the umask.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup/records.hpp"
#include "core/settings/records.hpp"
#include "store/backup/errors.hpp"
#include "store/read_view.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::store::backup {

// The label of the copy taken before a restore; such copies are listed but never pruned.
inline constexpr std::string_view kSafetyLabel = "before-restore-";

// The folder in use: the configured one as stored, else `backups` beside the database file
// (no_database_file when there is neither). That `backups` must be absent or a folder of its
// own: a symbolic link or any other entry there is refused with a file error naming it.
BackupResult<std::filesystem::path> folder(const std::optional<std::filesystem::path>& database,
                                           const core::BackupSettings& settings);

// Fails as Store::files_in_place does once the data folder was moved or deleted under the
// store: what a backup or a restore writes beside the database by its path would go nowhere,
// or into a folder made there since.
StoreResult<void> files_in_place(const Store& store);

// "kelpo-" + label + stamp + ".db" for the local time `now_ms` in `zone`.
std::string file_name(std::string_view label, std::string_view zone, std::int64_t now_ms);

// The backup files of `folder` (regular files named "kelpo-*.db", byte-exact, never a link),
// newest name first. A folder that does not exist has none; any other failure is a file error.
StoreResult<std::vector<core::BackupFile>> list_files(const std::filesystem::path& folder);

// The list without the safety copies, order kept.
std::vector<core::BackupFile> without_safety_copies(std::vector<core::BackupFile> files);

// Makes a backup of `store` in `folder` stamped with `now_ms`: copies the database to a
// temporary name that no listing shows, flushes it, verifies it, gives it its final name (never
// replacing a file), then records `backup.last_at` = now and clears `backup.last_error`. With
// `keep` it then prunes the regular backups to the `keep` newest, never removing the copy just
// made nor a safety copy. A backup that fails, whoever asked for it, removes its temporary copy
// and the journal beside it at once and is recorded as `backup.last_error` (its text), then its
// failure is returned; when that record itself fails, its store error is returned instead.
BackupResult<core::BackupFile> snapshot(const Store& store, const std::filesystem::path& folder,
                                        std::string_view label, std::optional<std::int64_t> keep,
                                        std::int64_t now_ms);

// Removes what unfinished backups left in `folder` (a kill or a crash mid-copy): their
// temporary copies, named as a backup + "." + 12 hex digits + ".partial", and SQLite's journal
// beside each (+ "-journal"); never a copy that a backup running now still writes, nor any
// other file. A folder that does not exist has none. Gives how many files went.
StoreResult<std::size_t> remove_leftovers(const std::filesystem::path& folder);
// The same in the folder in use by the store's settings (nothing without a database file).
BackupResult<std::size_t> remove_leftovers(const Store& store);

// Checks a backup file, opened read-only: it must be a database that passes the integrity
// check and carries this program's migration ledger at a version no newer than this program's.
// Gives the restaurant name it holds (none without a location row).
BackupResult<std::optional<std::string>> verify(const std::filesystem::path& file);

// `backup.last_at` when it is a JSON integer, `backup.last_error` when it is a text.
struct Status {
  std::optional<std::int64_t> last_at;
  std::optional<std::string> last_error;
};
StoreResult<Status> read_status(db::Connection& connection);

// The settings in force, the folder in use, the status, the folder's files and whether a
// restore is pending. A folder that cannot be read is a file error.
BackupResult<core::BackupOverview> overview(const ReadView& store);

// One run of the scheduled task at `now_ms`: nothing without a database file or when no backup
// is due; else the backup (pruned to `keep`), a failure recorded as `snapshot` records it.
BackupResult<std::optional<core::BackupFile>> run_scheduled(const Store& store,
                                                            std::int64_t now_ms);

}  // namespace kelpo::store::backup
