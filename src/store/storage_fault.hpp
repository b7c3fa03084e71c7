#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>

namespace kelpo::store {

// Why the disk under the database refused a write: it has no space left, or the disk itself
// failed (an I/O error, a medium gone read-only).
enum class StorageFault : std::uint8_t { disk_full, disk_error };

// The fault SQLite's result code (primary or extended) names: SQLITE_FULL and SQLITE_IOERR;
// none for any other code.
std::optional<StorageFault> storage_fault_of(int sqlite_code);
// The fault a failed file operation names: no space or no quota left, an I/O error, a
// read-only file system; none for any other error.
std::optional<StorageFault> storage_fault_of(std::error_code code);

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
