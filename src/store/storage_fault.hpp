#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kelpo::store {

// Why the disk under the database refused a write: it has no space left, or the disk itself
// failed (an I/O error, a medium gone read-only).
enum class StorageFault : std::uint8_t { disk_full, disk_error };

// The fault SQLite's result code (primary or extended) names: SQLITE_FULL a full disk;
// SQLITE_IOERR, SQLITE_READONLY, SQLITE_CORRUPT, SQLITE_NOTADB and SQLITE_CANTOPEN, the codes a
// failing disk gives, a disk error; none for any other code. This is the one place the codes
// are sorted: every refusal of a write and /health take their fault from it.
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

// What the store's writer last found of its disk, for the hub to report while it lasts. A
// statement of the writer that met a storage fault sets it; the next commit that wrote to the
// database clears it, since only a write that got through shows that the disk takes writes
// again. Any thread; never blocks.
class StorageCondition {
 public:
  // A statement of the writer failed with SQLite's result code `sqlite_code`; a code that is
  // no storage fault changes nothing.
  void failed(int sqlite_code);
  // A commit wrote to the database.
  void written();
  // The fault in force, none while writes get through.
  std::optional<StorageFault> fault() const;

 private:
  static constexpr std::uint8_t kNone = 0xff;
  std::atomic<std::uint8_t> state_ = kNone;
};

}  // namespace kelpo::store
