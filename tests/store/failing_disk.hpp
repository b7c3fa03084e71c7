#pragma once

#include <sqlite3.h>

#include <atomic>

namespace kelpo::store::testing {

// A disk that fails while the test says so: a file system of its own (a VFS) over the default
// one, made the default while it lives, whose files' reads, writes, syncs and shared-memory locks
// fail with SQLITE_IOERR once `fail(true)` was called, as a failing disk makes SQLite fail. Only
// files opened while it lives are its own: open the store after making it.
class FailingDisk {
 public:
  FailingDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.pNext = nullptr;
    vfs_.zName = "kelpo-failing-disk";
    vfs_.xOpen = &FailingDisk::open;
    disk_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    disk_ = nullptr;
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  void fail(bool failing) { failing_ = failing; }

 private:
  static bool failing() { return disk_->failing_.load(); }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    FailingDisk& d = *disk_;
    const int rc = d.real_->xOpen(d.real_, name, file, flags, out_flags);
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    if (d.real_methods_ == nullptr) {
      d.real_methods_ = file->pMethods;
      d.methods_ = *file->pMethods;
      d.methods_.xRead = &FailingDisk::read;
      d.methods_.xWrite = &FailingDisk::write;
      d.methods_.xSync = &FailingDisk::sync;
      if (d.methods_.iVersion >= 2) d.methods_.xShmLock = &FailingDisk::shm_lock;
    }
    // Another kind of file keeps its own methods.
    if (file->pMethods == d.real_methods_) file->pMethods = &d.methods_;
    return rc;
  }

  static int read(sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset) {
    if (failing()) return SQLITE_IOERR_READ;
    return disk_->real_methods_->xRead(file, data, bytes, offset);
  }
  static int write(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
    if (failing()) return SQLITE_IOERR_WRITE;
    return disk_->real_methods_->xWrite(file, data, bytes, offset);
  }
  static int sync(sqlite3_file* file, int flags) {
    if (failing()) return SQLITE_IOERR_FSYNC;
    return disk_->real_methods_->xSync(file, flags);
  }
  // Every read and write transaction of a WAL database begins with one, even when every page
  // it reads is in the connection's cache.
  static int shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    if (failing() && (flags & SQLITE_SHM_LOCK) != 0) return SQLITE_IOERR_SHMLOCK;
    return disk_->real_methods_->xShmLock(file, offset, n, flags);
  }

  static inline FailingDisk* disk_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  const sqlite3_io_methods* real_methods_ = nullptr;
  std::atomic<bool> failing_ = false;
};

}  // namespace kelpo::store::testing
