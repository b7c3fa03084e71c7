#include "store/storage_fault.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace kelpo::store {

std::optional<StorageFault> storage_fault_of(int sqlite_code) {
  switch (sqlite_code & 0xff) {
    case SQLITE_FULL:
      return StorageFault::disk_full;
    // What a failing disk gives besides an I/O error: a file system turned read-only under the
    // hub (READONLY), pages torn or unreadable after an I/O error (CORRUPT, NOTADB), a file or
    // its folder that no longer opens (CANTOPEN). None is the request's fault nor the hub's.
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
      return StorageFault::disk_error;
    default:
      return std::nullopt;
  }
}

std::optional<StorageFault> storage_fault_of(std::error_code code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) {
    return std::nullopt;
  }
  switch (code.value()) {
    case ENOSPC:
    case EDQUOT:
      return StorageFault::disk_full;
    case EIO:
    case EROFS:
      return StorageFault::disk_error;
    default:
      return std::nullopt;
  }
}

std::optional<std::uintmax_t> free_space(const std::filesystem::path& folder) {
  struct statvfs fs {};
  const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
  if (::statvfs(at.c_str(), &fs) != 0) return std::nullopt;
  const auto blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return static_cast<std::uintmax_t>(blocks) * fs.f_frsize;
}

bool short_of_room(std::optional<std::uintmax_t> free) { return free && *free < kRoomForAWrite; }

void StorageCondition::failed(int sqlite_code) {
  if (const auto fault = storage_fault_of(sqlite_code)) {
    state_.store(static_cast<std::uint8_t>(*fault), std::memory_order_relaxed);
  }
}

void StorageCondition::written() { state_.store(kNone, std::memory_order_relaxed); }

std::optional<StorageFault> StorageCondition::fault() const {
  const std::uint8_t state = state_.load(std::memory_order_relaxed);
  if (state == kNone) return std::nullopt;
  return static_cast<StorageFault>(state);
}

}  // namespace kelpo::store
