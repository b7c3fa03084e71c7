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
    // hub (READONLY), a file or its folder that no longer opens (CANTOPEN). None is the
    // request's fault nor the hub's.
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
      return StorageFault::disk_error;
    // Pages torn or unreadable, after an I/O error or a bad block: the file's own damage, which
    // another read may meet again wherever it lies.
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StorageFault::database_damaged;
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
  mark_damage(sqlite_code);
}

void StorageCondition::read_failed(int sqlite_code) { mark_damage(sqlite_code); }

void StorageCondition::mark_damage(int sqlite_code) {
  if (storage_fault_of(sqlite_code) != StorageFault::database_damaged) return;
  if (damaged_.exchange(true, std::memory_order_relaxed)) return;
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_();
}

void StorageCondition::written() { state_.store(kNone, std::memory_order_relaxed); }

void StorageCondition::found_sound() { damaged_.store(false, std::memory_order_relaxed); }

void StorageCondition::on_damage(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
  if (listener_ && damaged()) listener_();
}

std::optional<StorageFault> StorageCondition::fault() const {
  const std::uint8_t state = state_.load(std::memory_order_relaxed);
  if (state == kNone) return std::nullopt;
  return static_cast<StorageFault>(state);
}

}  // namespace kelpo::store
