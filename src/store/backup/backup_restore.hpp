#pragma once

// Restoring a backup, in two phases. While the hub runs, the chosen file is verified, copied
// beside the database under a temporary name, flushed and verified again, and only then named as
// the staged restore (the database path + ".restore"). At the next start, before the store opens,
// `apply_staged_restore` verifies the staged file again and swaps it in, setting the previous
// database and its -wal and -shm aside with ".before-restore".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/backup/backup.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::backup {

// The database path + ".restore"; a restore is pending exactly while it exists.
std::filesystem::path staged_restore_path(const std::filesystem::path& database);
// Whether a staged restore waits; false without a database path or when the file cannot be
// looked at.
bool restore_pending(const std::optional<std::filesystem::path>& database);
// Where the swap puts a staged file that fails its second verification: the staged path +
// "-rejected" (an earlier rejected one is replaced).
std::filesystem::path rejected_restore_path(const std::filesystem::path& database);
// The set-aside name of the database file + `suffix` ("", "-wal" or "-shm").
std::filesystem::path set_aside_path(const std::filesystem::path& database,
                                     std::string_view suffix);

// The file a restore names: an absolute path as it is (a copy on a removable drive), or a bare
// name inside the backup folder. A bare name that is empty or holds '/', '\\', "..", or a NUL
// byte is refused as unusable "bad file name". Symlinks are resolved; a name that resolves to
// nothing is unusable "file not found".
BackupResult<std::filesystem::path> resolve_restore_file(const std::filesystem::path& folder,
                                                         std::string_view file);

// A verified copy of a backup, waiting beside the database under a temporary name until
// `stage` names it as the staged restore. Dropped without `stage`, the copy is removed.
class PreparedRestore {
 public:
  PreparedRestore(PreparedRestore&& other) noexcept;
  PreparedRestore& operator=(PreparedRestore&&) = delete;
  ~PreparedRestore();

  // The restaurant named in the backup, none without a location row.
  const std::optional<std::string>& restaurant() const { return restaurant_; }
  // Renames the copy to the staged restore path (replacing an earlier staged file: the last
  // staging wins) and flushes the folder.
  StoreResult<void> stage() &&;

 private:
  friend BackupResult<PreparedRestore> prepare_restore(const std::filesystem::path& database,
                                                       const std::filesystem::path& source);
  PreparedRestore(std::filesystem::path database, std::filesystem::path temporary,
                  std::optional<std::string> restaurant)
      : database_(std::move(database)),
        temporary_(std::move(temporary)),
        restaurant_(std::move(restaurant)) {}

  std::filesystem::path database_;
  std::filesystem::path temporary_;  // empty once staged or moved from
  std::optional<std::string> restaurant_;
};

// Verifies the regular file `source` where it lies (read-only), refuses it when the folder of
// `database` has no room for a copy (the file error "No space left on device"), then copies it
// (opened without following symlinks or blocking) to a private temporary file beside
// `database`, flushes it and verifies the copy (what is staged is exactly what was verified).
// Any failure leaves nothing behind, and a file that is no usable backup is never copied.
BackupResult<PreparedRestore> prepare_restore(const std::filesystem::path& database,
                                              const std::filesystem::path& source);

// What the swap at start did.
struct SwapOutcome {
  enum class Kind {
    nothing,   // no staged file
    restored,  // the staged file is now the database
    refused,   // the staged file failed verification: set aside, the database kept
  };
  Kind kind = Kind::nothing;
  std::string reason;  // for `refused`: the verification's text
  // For `restored`: the print jobs the backup still owed, marked not to print.
  std::int64_t unprinted_jobs = 0;
};

// The swap at start; call it before anything opens the database (the boot of `kelpo hub` and of
// the app alike). With a staged file:
// 1. Verify it again; a failure renames it to the rejected path and keeps the database.
// 2. Raise its event sequence above the highest one the current database handed out, plus the
//    realtime replay limit, so a device that saw the old log is told to resynchronise instead of
//    taking new events for a continuation of what it knew.
//    Mark the print jobs it still owes not to print (at `now_ms`): they were another hub's to
//    print, the hub as it stood at the backup, which has run on since.
// 3. Set aside the database and its -wal and -shm (earlier set-aside files are deleted first,
//    but only while the database file is in place: after a swap that stopped part way the
//    set-aside files may hold the only copy of the data, and are kept).
// 4. Rename the staged file to the database path and flush the folder.
// A failing file step ends it with the file error; the steps before it stay done and a new
// attempt at the next start picks up from there.
StoreResult<SwapOutcome> apply_staged_restore(const std::filesystem::path& database,
                                              std::int64_t now_ms);

// How far above the old log's newest sequence a restored log continues: beyond the realtime
// replay limit (1000 events), so every device that saw the old log falls too far behind.
inline constexpr std::int64_t kRestoredSequenceGap = 1001;

}  // namespace kelpo::store::backup
