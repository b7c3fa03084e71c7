#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kelpo::hub {

inline constexpr const char* kLockFile = "hub.lock";

// The data folder's lock: while one is held, no other hub (`kelpo hub`, `kelpo-hub` or the app)
// starts on the folder. Two hubs on one folder would each take writes, overwrite each other's
// local token, and each believe that no other attempt of a request is running. The lock is an
// exclusive flock on the folder's own descriptor, held for the holder's life and released by the
// kernel when the process ends, however it ends: a hub killed leaves no lock behind. A file in
// the folder could be deleted from under a running hub and made anew by the next, which would
// then lock a file of its own; the folder cannot go while it holds the hub's files. Beside it,
// `kLockFile` (0600) holds the holder's process id, so that a refused start can say which process
// runs; it only informs, and its removal frees nothing.
//
// Moving hands the lock over; dropping it releases it. Not copyable. Any thread.
class DataDirLock {
 public:
  // Takes the lock of `data_dir` (which must exist) without waiting. Fails, with a text naming
  // the folder, when another process holds it ("another hub is running on the data folder DIR
  // (process PID)", the process id left out when the file is gone or holds none), or when the
  // folder cannot be opened or locked. A refused start leaves the file as it found it.
  static std::expected<DataDirLock, std::string> acquire(const std::filesystem::path& data_dir);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kelpo::hub
