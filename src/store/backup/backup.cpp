#include "store/backup/backup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/backup/schedule.hpp"
#include "core/time_zone.hpp"
#include "store/backup/backup_restore.hpp"
#include "store/backup/file_ops.hpp"
#include "store/migrations.hpp"
#include "store/settings.hpp"
#include "store/settings_readers.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::store::backup {

namespace {

constexpr std::string_view kPrefix = "kelpo-";
// The backup folder the program makes in its data folder when none is configured.
constexpr const char* kOwnFolder = "backups";
constexpr std::string_view kSuffix = ".db";

bool is_backup_name(std::string_view name) {
  return name.size() >= kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
         name.ends_with(kSuffix);
}

std::int64_t unix_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  const __int128 ms = static_cast<__int128>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
  if (ms > std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

constexpr std::string_view kPartial = ".partial";
constexpr std::string_view kJournal = "-journal";
constexpr std::size_t kTemporaryDigits = 12;

// Whether `name` is a backup's temporary copy, as snapshot names it: a backup name + "." +
// 12 hex digits + ".partial".
bool is_temporary_name(std::string_view name) {
  if (!name.ends_with(kPartial)) return false;
  name.remove_suffix(kPartial.size());
  if (name.size() < kTemporaryDigits + 1) return false;
  const auto digits = name.substr(name.size() - kTemporaryDigits);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return false;
  }
  name.remove_suffix(kTemporaryDigits);
  if (!name.ends_with('.')) return false;
  name.remove_suffix(1);
  return is_backup_name(name);
}

// The restaurant's zone, "" (UTC) before setup.
StoreResult<std::string> restaurant_zone(const Store& store) {
  KELPO_TRY_ASSIGN(auto connection, store.acquire());
  KELPO_TRY_ASSIGN(auto location, setup::location(connection));
  return location ? location->timezone : std::string();
}

// The regular backups beyond the `keep` newest, the one just made never among them.
std::vector<core::BackupFile> to_prune(std::vector<core::BackupFile> files, std::int64_t keep,
                                       std::string_view just_made) {
  auto regular = without_safety_copies(std::move(files));
  std::erase_if(regular, [&](const core::BackupFile& f) { return f.name == just_made; });
  // The new copy counts as one of the kept; a keep below 1 still keeps it.
  const std::int64_t others = std::max<std::int64_t>(keep, 1) - 1;
  if (static_cast<std::int64_t>(regular.size()) <= others) return {};
  return {regular.begin() + others, regular.end()};
}

// A failed backup's text as `backup.last_error`, for the backups page to show.
StoreResult<void> record_failure(const Store& store, const BackupError& error) {
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY(settings::set(tx, settings::kBackupLastError, core::json::Json(error.owner_text())));
  KELPO_TRY(tx.commit());
  return {};
}

StoreResult<void> record_success(const Store& store, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY(settings::set(tx, settings::kBackupLastAt, core::json::Json(now_ms)));
  KELPO_TRY(tx.query("DELETE FROM setting WHERE key = ?1", settings::kBackupLastError).execute());
  KELPO_TRY(tx.commit());
  return {};
}

}  // namespace

std::string BackupError::text() const {
  switch (kind_) {
    case Kind::no_database_file:
      return "this database has no file to back up";
    case Kind::unusable:
      return "not an kelpo backup: " + detail_;
    case Kind::too_new:
      return "the backup is from a newer version";
    case Kind::folder_full:
      return "the backup folder's disk is full: " + detail_;
    case Kind::store:
      break;
  }
  return store_->text();
}

std::string BackupError::owner_text() const {
  if (kind_ == Kind::folder_full) {
    return "The disk of the backup folder " + detail_ +
           " is full: free some space on it or choose another backup folder";
  }
  if (kind_ != Kind::store) return text();
  if (const auto fault = store_->storage_fault()) {
    return *fault == StorageFault::disk_full
               ? "The disk is full: free some space on it for the next backup"
               : "The disk failed while the backup was made: check the hub PC's disk";
  }
  if (const auto* io = store_->io()) return io->text;
  return "Something went wrong on the hub while making the backup";
}

BackupResult<std::filesystem::path> folder(const std::optional<std::filesystem::path>& database,
                                           const core::BackupSettings& settings) {
  if (settings.folder) return std::filesystem::path(*settings.folder);
  if (!database) return std::unexpected(BackupError::no_database_file());
  // The program's own folder, made by it in its data folder: a link there would carry copies of
  // the database (every PIN hash) somewhere else, and is refused like one in place of the
  // database. A folder the owner configured is taken as named.
  auto own = database->parent_path() / kOwnFolder;
  struct stat st {};
  if (::lstat(own.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(
          StoreError(IoError{std::make_error_code(std::errc::too_many_symbolic_link_levels),
                             own.string() + " is a symbolic link, not kelpo's own folder"}));
    }
    if (!S_ISDIR(st.st_mode)) {
      return std::unexpected(StoreError(IoError{std::make_error_code(std::errc::not_a_directory),
                                                own.string() + " is not a folder"}));
    }
  }
  return own;
}

StoreResult<void> files_in_place(const Store& store) { return store.files_in_place(); }

std::string file_name(std::string_view label, std::string_view zone, std::int64_t now_ms) {
  std::string name(kPrefix);
  name.append(label).append(core::time_zone::local_stamp(zone, now_ms)).append(kSuffix);
  return name;
}

StoreResult<std::vector<core::BackupFile>> list_files(const std::filesystem::path& folder) {
  std::vector<core::BackupFile> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return files;
  if (ec) return std::unexpected(StoreError::io(ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(StoreError::io(ec));
    const std::string name = it->path().filename().string();
    if (!is_backup_name(name)) continue;
    struct stat info {};
    // A name that vanished between the listing and here (a prune running beside) is skipped; so
    // is a link, whose target is no copy this program made (never listed, pruned or restored).
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back(core::BackupFile{
        .name = files::display_text(name),
        .path = files::display_text(it->path().string()),
        .size_bytes = static_cast<std::int64_t>(info.st_size),
        .created_at = unix_ms(info.st_mtim),
    });
  }
  if (ec) return std::unexpected(StoreError::io(ec));
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.name > b.name; });
  return files;
}

std::vector<core::BackupFile> without_safety_copies(std::vector<core::BackupFile> files) {
  const std::string safety = std::string(kPrefix) + std::string(kSafetyLabel);
  std::erase_if(files, [&](const core::BackupFile& f) { return f.name.starts_with(safety); });
  return files;
}

namespace {

BackupResult<core::BackupFile> copy_and_prune(const Store& store,
                                              const std::filesystem::path& folder,
                                              std::string_view label,
                                              std::optional<std::int64_t> keep,
                                              std::int64_t now_ms) {
  // A folder moved or deleted under the hub takes no backup, and gets no folder at its path.
  KELPO_TRY(files_in_place(store));
  std::error_code ec;
  if (store.path() && folder == store.path()->parent_path() / kOwnFolder) {
    KELPO_TRY(store.make_folder(kOwnFolder));
  } else {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(StoreError::io(ec));
  }

  KELPO_TRY_ASSIGN(const std::string zone, restaurant_zone(store));
  const std::string name = file_name(label, zone, now_ms);
  const auto target = folder / name;
  // The copy is written under a name no listing shows: a crash or a kill mid-copy leaves only
  // that, never a half file that lists (and prunes) as a backup.
  const auto temporary = files::temporary_beside(target, kPartial);
  // Held until the copy is done or gone: remove_leftovers never takes a copy still written.
  KELPO_TRY_ASSIGN(const files::HeldFile held, files::create_private_held(temporary));
  // A copy that fails goes at once with the journal SQLite writes beside it (a copy larger than
  // the reader's page cache spills into one, which a failed write on a full disk leaves behind):
  // retries on a full disk would otherwise leave one journal each until the next start.
  struct RemoveUnlessKept {
    std::filesystem::path path;
    bool keep = false;
    ~RemoveUnlessKept() {
      std::error_code ignored;
      if (keep) return;
      std::filesystem::remove(path, ignored);
      std::filesystem::remove(path.string() + std::string(kJournal), ignored);
    }
  } guard{temporary};

  // VACUUM INTO fills an empty file, so the 0600 file made above keeps its mode. It is no read,
  // so it runs on a connection of its own rather than a reader's.
  {
    KELPO_TRY_ASSIGN(auto copier, store.connect_apart());
    KELPO_TRY(copier->query("VACUUM INTO ?1", temporary.string()).execute());
  }
  KELPO_TRY(files::flush(temporary));
  KELPO_TRY(verify(temporary));
  KELPO_TRY(files::rename_no_replace(temporary, target));
  guard.keep = true;
  KELPO_TRY(files::flush_folder(folder));

  KELPO_TRY(record_success(store, now_ms));

  KELPO_TRY(remove_leftovers(folder));
  KELPO_TRY_ASSIGN(auto listed, list_files(folder));
  if (keep) {
    for (const auto& old : to_prune(listed, *keep, name)) {
      std::filesystem::remove(old.path, ec);
      if (ec) return std::unexpected(StoreError::io(ec));
    }
  }
  const auto made = std::find_if(listed.begin(), listed.end(),
                                 [&](const core::BackupFile& f) { return f.name == name; });
  if (made != listed.end()) return *made;
  // Removed by someone else between the rename and the listing.
  return std::unexpected(
      StoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
}

}  // namespace

BackupResult<core::BackupFile> snapshot(const Store& store, const std::filesystem::path& folder,
                                        std::string_view label, std::optional<std::int64_t> keep,
                                        std::int64_t now_ms) {
  if (!store.path()) return std::unexpected(BackupError::no_database_file());
  auto made = copy_and_prune(store, folder, label, keep, now_ms);
  if (made) return made;
  // A full disk while the database's own has room is the backup folder's, elsewhere: told as
  // the hub's, the owner would free space where there is some.
  if (const StoreError* cause = made.error().store();
      cause != nullptr && cause->storage_fault() == StorageFault::disk_full &&
      !short_of_room(free_space(store.path()->parent_path()))) {
    made = std::unexpected(BackupError::folder_full(files::display_text(folder.string())));
  }
  if (auto recorded = record_failure(store, made.error()); !recorded) {
    return std::unexpected(BackupError(std::move(recorded).error()));
  }
  return made;
}

StoreResult<std::size_t> remove_leftovers(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> leftovers;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return 0;
  if (ec) return std::unexpected(StoreError::io(ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(StoreError::io(ec));
    const std::string file_name = it->path().filename().string();
    std::string_view name = file_name;
    // A journal goes with its copy: while the copy is written, both stay.
    const bool journal = name.ends_with(kJournal);
    if (journal) name.remove_suffix(kJournal.size());
    if (!is_temporary_name(name)) continue;
    if (files::held_by_someone(folder / std::string(name))) continue;
    leftovers.push_back(it->path());
  }
  if (ec) return std::unexpected(StoreError::io(ec));
  std::size_t removed = 0;
  for (const auto& path : leftovers) {
    // Gone meanwhile (removed by a prune beside this one) is as good as removed.
    if (std::filesystem::remove(path, ec)) ++removed;
    if (ec) return std::unexpected(StoreError::io(ec));
  }
  return removed;
}

BackupResult<std::size_t> remove_leftovers(const Store& store) {
  if (!store.path()) return 0;
  KELPO_TRY_ASSIGN(auto connection, store.acquire());
  KELPO_TRY_ASSIGN(auto settings, load_settings(connection));
  KELPO_TRY_ASSIGN(const auto in_use, folder(store.path(), settings));
  KELPO_TRY_ASSIGN(const std::size_t removed, remove_leftovers(in_use));
  return removed;
}

BackupResult<std::optional<std::string>> verify(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::unexpected(BackupError::unusable("file not found"));
  }
  if (ec) return std::unexpected(BackupError::unusable(ec.message()));
  if (status.type() != std::filesystem::file_type::regular) {
    return std::unexpected(BackupError::unusable("not a regular file"));
  }

  db::ConnectOptions options;
  options.path = file;
  options.immutable = true;
  auto opened = db::Connection::open(options);
  if (!opened) return std::unexpected(BackupError::unusable(opened.error().message()));
  db::Connection& connection = **opened;

  auto integrity = connection.query("PRAGMA integrity_check").fetch_scalar<std::string>();
  if (!integrity) return std::unexpected(BackupError::unusable(integrity.error().message()));
  if (*integrity != "ok") return std::unexpected(BackupError::unusable(*integrity));

  auto version = connection.query("SELECT MAX(version) FROM _migrations WHERE success = 1")
                     .fetch_scalar<std::optional<std::int64_t>>();
  if (!version) return std::unexpected(BackupError::unusable("no kelpo tables"));
  if (!*version) return std::unexpected(BackupError::unusable("empty"));
  const auto known = embedded_migrations();
  const std::int64_t newest = known.empty() ? 0 : known.back().version;
  if (**version > newest) return std::unexpected(BackupError::too_new());

  auto name =
      connection.query("SELECT name FROM location LIMIT 1").fetch_optional_scalar<std::string>();
  if (!name) return std::optional<std::string>();
  return *name;
}

StoreResult<Status> read_status(db::Connection& connection) {
  Status status;
  KELPO_TRY_ASSIGN(auto last_at, settings::get(connection, settings::kBackupLastAt));
  if (last_at) {
    if (last_at->kind() == core::json::Json::Kind::signed_integer) {
      status.last_at = last_at->as_signed();
    } else if (last_at->kind() == core::json::Json::Kind::unsigned_integer &&
               last_at->as_unsigned() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      status.last_at = static_cast<std::int64_t>(last_at->as_unsigned());
    }
  }
  KELPO_TRY_ASSIGN(auto last_error, settings::get(connection, settings::kBackupLastError));
  if (last_error && last_error->is_string()) status.last_error = last_error->as_string();
  return status;
}

BackupResult<core::BackupOverview> overview(const ReadView& store) {
  KELPO_TRY_ASSIGN(auto connection, store.acquire());
  KELPO_TRY_ASSIGN(auto settings, load_settings(connection));
  KELPO_TRY_ASSIGN(const auto in_use, folder(store.path(), settings));
  KELPO_TRY_ASSIGN(auto status, read_status(connection));
  KELPO_TRY_ASSIGN(auto files, list_files(in_use));
  return core::BackupOverview{
      .settings = std::move(settings),
      .folder = files::display_text(in_use.string()),
      .last_backup_at = status.last_at,
      .last_error = std::move(status.last_error),
      .restore_pending = restore_pending(store.path()),
      .files = std::move(files),
  };
}

BackupResult<std::optional<core::BackupFile>> run_scheduled(const Store& store,
                                                            std::int64_t now_ms) {
  if (!store.path()) return std::optional<core::BackupFile>();
  core::BackupSettings config;
  Status status;
  std::string zone;
  {
    KELPO_TRY_ASSIGN(auto connection, store.acquire());
    KELPO_TRY_ASSIGN(config, load_settings(connection));
    KELPO_TRY_ASSIGN(status, read_status(connection));
    KELPO_TRY_ASSIGN(auto location, setup::location(connection));
    if (location) zone = location->timezone;
  }
  if (!core::backup::is_due(config, status.last_at, now_ms, zone)) {
    return std::optional<core::BackupFile>();
  }
  KELPO_TRY_ASSIGN(const auto in_use, folder(store.path(), config));
  KELPO_TRY_ASSIGN(auto made, snapshot(store, in_use, "", config.keep, now_ms));
  return std::optional<core::BackupFile>(std::move(made));
}

}  // namespace kelpo::store::backup
