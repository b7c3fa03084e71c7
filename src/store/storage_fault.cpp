#include "store/storage_fault.hpp"

#include <sqlite3.h>

#include <cerrno>

namespace kelpo::store {

std::optional<StorageFault> storage_fault_of(int sqlite_code) {
  switch (sqlite_code & 0xff) {
    case SQLITE_FULL:
      return StorageFault::disk_full;
    case SQLITE_IOERR:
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
