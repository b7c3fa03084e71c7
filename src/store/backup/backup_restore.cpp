#include "store/backup/backup_restore.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "store/backup/file_ops.hpp"
#include "store/try.hpp"

namespace kelpo::store::backup {

namespace {

constexpr std::array<std::string_view, 3> kSuffixes{"", "-wal", "-shm"};

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

// The newest event sequence the database at `path` handed out (its log's highest number or
// its AUTOINCREMENT counter, whichever is higher), read without changing the database: a
// read-only connection still reads the -wal. Companion files the connection had to make are
// removed again. None when the file cannot be read as such a database.
std::optional<std::int64_t> newest_sequence(const std::filesystem::path& path) {
  std::array<bool, 3> had{};
  for (std::size_t i = 1; i < kSuffixes.size(); ++i)
    had[i] = files::exists(with_suffix(path, kSuffixes[i]));
  std::optional<std::int64_t> newest;
  {
    db::ConnectOptions options;
    options.path = path;
    options.read_only = true;
    auto opened = db::Connection::open(options);
    if (opened) {
      auto seq = (*opened)
                     ->query(
                         "SELECT MAX(COALESCE((SELECT MAX(seq) FROM event), 0),"
                         " COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'event'), 0))")
                     .fetch_scalar<std::int64_t>();
      if (seq) newest = *seq;
    }
  }
  for (std::size_t i = 1; i < kSuffixes.size(); ++i) {
    std::error_code ignored;
    if (!had[i]) std::filesystem::remove(with_suffix(path, kSuffixes[i]), ignored);
  }
  return newest;
}

// Sets the staged file's event counter to at least `at_least`, so its next event takes a
// higher number. Runs on the staged file alone, before it is the database.
StoreResult<void> raise_sequence(const std::filesystem::path& staged, std::int64_t at_least) {
  db::ConnectOptions options;
  options.path = staged;
  options.synchronous = db::Synchronous::Full;
  KELPO_TRY_ASSIGN(auto connection, db::Connection::open(options));
  KELPO_TRY(connection->execute_batch("BEGIN IMMEDIATE"));
  KELPO_TRY(
      connection
          ->query("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'event' AND seq < ?1", at_least)
          .execute());
  KELPO_TRY(connection
                ->query("INSERT INTO sqlite_sequence (name, seq) SELECT 'event', ?1"
                        " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'event')",
                        at_least)
                .execute());
  KELPO_TRY(connection->execute_batch("COMMIT"));
  return {};
}

// Marks the print jobs the staged backup still owes not to print, and answers how many: they were
// owed by the hub as it stood when the backup was taken, which has run on since (and printed them,
// or the kitchen has long made the order). A backup older than the outbox owes none.
StoreResult<std::int64_t> mark_owed_jobs_restored(const std::filesystem::path& staged,
                                                  std::int64_t now_ms) {
  db::ConnectOptions options;
  options.path = staged;
  options.synchronous = db::Synchronous::Full;
  KELPO_TRY_ASSIGN(auto connection, db::Connection::open(options));
  KELPO_TRY_ASSIGN(const auto tables, connection
                                          ->query("SELECT COUNT(*) FROM sqlite_master"
                                                  " WHERE type = 'table' AND name = 'outbox'")
                                          .fetch_scalar<std::int64_t>());
  if (tables == 0) return 0;
  KELPO_TRY(connection->execute_batch("BEGIN IMMEDIATE"));
  KELPO_TRY_ASSIGN(
      const auto marked,
      connection
          ->query("UPDATE outbox SET state = 'dropped', error_code = 'restored',"
                  " error_message = 'not printed: the backup was restored', finished_at = ?"
                  " WHERE state = 'owed'",
                  now_ms)
          .execute());
  // A job of no request has nothing left to answer with its outcome.
  KELPO_TRY(
      connection->query("DELETE FROM outbox WHERE caller IS NULL AND state = 'dropped'").execute());
  KELPO_TRY(connection->execute_batch("COMMIT"));
  return static_cast<std::int64_t>(marked);
}

StoreResult<void> remove_if_present(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  return {};
}

// Refuses a copy of `source` that the folder has no room for, as the copy itself would fail
// (No space left on device), but before it fills the disk that the live database writes to.
StoreResult<void> check_room(const std::filesystem::path& source,
                             const std::filesystem::path& folder) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(source, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  const auto room = std::filesystem::space(folder, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  if (size > room.available) {
    return std::unexpected(StoreError::io(std::make_error_code(std::errc::no_space_on_device)));
  }
  return {};
}

}  // namespace

std::filesystem::path staged_restore_path(const std::filesystem::path& database) {
  return with_suffix(database, ".restore");
}

bool restore_pending(const std::optional<std::filesystem::path>& database) {
  return database && files::exists(staged_restore_path(*database));
}

std::filesystem::path rejected_restore_path(const std::filesystem::path& database) {
  return with_suffix(database, ".restore-rejected");
}

std::filesystem::path set_aside_path(const std::filesystem::path& database,
                                     std::string_view suffix) {
  return with_suffix(database, std::string(".before-restore") + std::string(suffix));
}

BackupResult<std::filesystem::path> resolve_restore_file(const std::filesystem::path& folder,
                                                         std::string_view file) {
  const bool bad_name = file.empty() || file.find('\0') != std::string_view::npos;
  std::filesystem::path named;
  if (!bad_name && file.front() == '/') {
    named = std::filesystem::path(std::string(file));
  } else if (bad_name || file.find('/') != std::string_view::npos ||
             file.find('\\') != std::string_view::npos ||
             file.find("..") != std::string_view::npos) {
    return std::unexpected(BackupError::unusable("bad file name"));
  } else {
    named = folder / std::string(file);
  }
  std::error_code ec;
  auto resolved = std::filesystem::canonical(named, ec);
  if (ec) return std::unexpected(BackupError::unusable("file not found"));
  return resolved;
}

PreparedRestore::PreparedRestore(PreparedRestore&& other) noexcept
    : database_(std::move(other.database_)),
      temporary_(std::exchange(other.temporary_, {})),
      restaurant_(std::move(other.restaurant_)) {}

PreparedRestore::~PreparedRestore() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

StoreResult<void> PreparedRestore::stage() && {
  const auto staged = staged_restore_path(database_);
  KELPO_TRY(files::rename_replace(temporary_, staged));
  temporary_.clear();
  return files::flush_folder(staged.parent_path());
}

BackupResult<PreparedRestore> prepare_restore(const std::filesystem::path& database,
                                              const std::filesystem::path& source) {
  // Checked before the copy so a missing or special file gets its own detail.
  std::error_code ec;
  const auto type = std::filesystem::symlink_status(source, ec).type();
  if (type == std::filesystem::file_type::not_found) {
    return std::unexpected(BackupError::unusable("file not found"));
  }
  if (type != std::filesystem::file_type::regular) {
    return std::unexpected(BackupError::unusable("not a regular file"));
  }
  // The file is judged where it lies, read-only, before a byte of it is copied: a file that is
  // no usable backup (a text, a disk image, a /proc file that fails to read) costs no copy.
  KELPO_TRY(verify(source));
  KELPO_TRY(check_room(source, database.parent_path()));

  // What is staged is the copy, verified again: the file may be swapped between the two checks.
  PreparedRestore prepared(
      database, files::temporary_beside(staged_restore_path(database), ".partial"), std::nullopt);
  if (auto copied = files::copy_regular(source, prepared.temporary_); !copied) {
    // The copy may have been made before the failure; the destructor removes it either way.
    const auto* io = copied.error().io();
    if (io && io->text == "not a regular file") {
      return std::unexpected(BackupError::unusable("not a regular file"));
    }
    return std::unexpected(BackupError(std::move(copied).error()));
  }
  KELPO_TRY_ASSIGN(prepared.restaurant_, verify(prepared.temporary_));
  return prepared;
}

StoreResult<SwapOutcome> apply_staged_restore(const std::filesystem::path& database,
                                              std::int64_t now_ms) {
  const auto staged = staged_restore_path(database);
  if (!files::exists(staged)) return SwapOutcome{};

  // After a swap that stopped with the database set aside, the set-aside files are the current
  // data: the database path is empty and the set-aside main file exists.
  const bool database_in_place = files::exists(database);
  const bool resuming = !database_in_place && files::exists(set_aside_path(database, ""));

  if (auto verified = verify(staged); !verified) {
    KELPO_TRY(files::rename_replace(staged, rejected_restore_path(database)));
    if (resuming) {
      // Put the data that was set aside back where the store will look for it.
      for (const auto suffix : kSuffixes) {
        const auto aside = set_aside_path(database, suffix);
        if (files::exists(aside))
          KELPO_TRY(files::rename_replace(aside, with_suffix(database, suffix)));
      }
    }
    KELPO_TRY(files::flush_folder(database.parent_path()));
    return SwapOutcome{SwapOutcome::Kind::refused, verified.error().text()};
  }

  // The restored log continues above anything the current one handed out.
  const auto current = database_in_place ? database : set_aside_path(database, "");
  const auto restored_newest = newest_sequence(staged).value_or(0);
  const auto current_newest =
      (database_in_place || resuming) ? newest_sequence(current) : std::nullopt;
  KELPO_TRY(raise_sequence(
      staged, std::max(restored_newest, current_newest.value_or(0)) + kRestoredSequenceGap));
  KELPO_TRY_ASSIGN(const auto unprinted, mark_owed_jobs_restored(staged, now_ms));

  if (database_in_place) {
    for (const auto suffix : kSuffixes)
      KELPO_TRY(remove_if_present(set_aside_path(database, suffix)));
  }
  for (const auto suffix : kSuffixes) {
    const auto live = with_suffix(database, suffix);
    if (files::exists(live))
      KELPO_TRY(files::rename_replace(live, set_aside_path(database, suffix)));
  }
  KELPO_TRY(files::rename_replace(staged, database));
  KELPO_TRY(files::flush_folder(database.parent_path()));
  return SwapOutcome{SwapOutcome::Kind::restored, {}, unprinted};
}

}  // namespace kelpo::store::backup
