#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

namespace kelpo::store {

// Why the store cannot do all its work: its disk has no space left; the disk itself failed (an
// I/O error, a medium gone read-only, a file that no longer opens); the data folder is no
// longer at its path (moved aside or deleted under the running store, see HeldFiles); or a page
// of the database was found damaged (until an integrity check passes).
enum class StorageFault : std::uint8_t {
  disk_full,
  disk_error,
  data_folder_gone,
  database_damaged
};

// The fault SQLite's result code (primary or extended) names: SQLITE_FULL a full disk;
// SQLITE_IOERR, SQLITE_READONLY and SQLITE_CANTOPEN, the codes a failing disk gives, a disk
// error; SQLITE_CORRUPT and SQLITE_NOTADB, pages torn or unreadable, a damaged database; none
// for any other code. This is the one place the codes are sorted: every refusal of a write and
// /health take their fault from it.
std::optional<StorageFault> storage_fault_of(int sqlite_code);
// The fault a failed file operation names: no space or no quota left, an I/O error, a
// read-only file system; none for any other error.
std::optional<StorageFault> storage_fault_of(std::error_code code);

// The least free space in a database's folder that a write needs: a group's commit (eight
// requests of some 40 pages each) appended to the log and then copied into the file. Below it
// the disk counts as full before any write is refused.
inline constexpr std::uintmax_t kRoomForAWrite = 4 * 1024 * 1024;

// The bytes left for this process on the file system holding `folder` (a superuser may use the
// blocks kept back for it); none when they cannot be read.
std::optional<std::uintmax_t> free_space(const std::filesystem::path& folder);
// Whether `free` bytes are fewer than kRoomForAWrite. Space that could not be read counts as
// room: the writes say what is wrong.
bool short_of_room(std::optional<std::uintmax_t> free);

// What the store's connections last found of its disk, for the hub to report while it lasts. A
// statement of the writer that met a storage fault sets it; the next commit that wrote to the
// database clears it, since only a write that got through shows that the disk takes writes
// again. A damaged page, met by any connection, is kept apart and outlasts writes: a write
// that got through elsewhere in the file says nothing of the page, so only an integrity check
// that passes clears it. Any thread; never blocks but to call the damage listener.
class StorageCondition {
 public:
  // A statement of the writer failed with SQLite's result code `sqlite_code`; a code that is
  // no storage fault changes nothing.
  void failed(int sqlite_code);
  // A statement of another connection (a reader, a backup's copy) failed: only a damaged page
  // counts, since a reader's other failures do not refuse writes.
  void read_failed(int sqlite_code);
  // A commit wrote to the database.
  void written();
  // An integrity check of the whole database passed.
  void found_sound();
  // The fault in force, none while writes get through.
  std::optional<StorageFault> fault() const;
  // Whether a damaged page was met since the store opened or the last check passed.
  bool damaged() const { return damaged_.load(std::memory_order_relaxed); }
  // Calls `listener` each time a damaged page is met while none was, on the failing thread
  // (a connection held), and at once when one is reported already: it must not block. One
  // listener; a second call replaces the first.
  void on_damage(std::function<void()> listener);

 private:
  void mark_damage(int sqlite_code);

  static constexpr std::uint8_t kNone = 0xff;
  std::atomic<std::uint8_t> state_ = kNone;
  std::atomic<bool> damaged_ = false;
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

}  // namespace kelpo::store
