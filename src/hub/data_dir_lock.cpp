#include "hub/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "hub/file_modes.hpp"

namespace kelpo::hub {

namespace {

std::string why(int error) { return std::strerror(error); }

// The process id the holder wrote, when the file is there and holds one.
std::string holder_of(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  ::close(fd);
  if (n <= 0) return {};
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  long pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == text.data()) return {};
  return std::to_string(pid);
}

}  // namespace

std::expected<DataDirLock, std::string> DataDirLock::acquire(
    const std::filesystem::path& data_dir) {
  const int folder = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    return std::unexpected("cannot open the data folder " + data_dir.string() + ": " + why(errno));
  }
  DataDirLock lock(folder);
  const auto path = data_dir / kLockFile;
  if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      return std::unexpected("cannot lock the data folder " + data_dir.string() + ": " +
                             why(error));
    }
    const std::string pid = holder_of(path);
    return std::unexpected("another hub is running on the data folder " + data_dir.string() +
                           (pid.empty() ? std::string() : " (process " + pid + ")"));
  }
  // The id is only what a refused start tells: failing to write it does not stop this one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  struct stat st {};
  // Another name of the file may stand outside the folder: it is neither narrowed nor emptied.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::fchmod(fd, kPrivateFileMode) == 0 && ::ftruncate(fd, 0) == 0) {
      (void)::pwrite(fd, pid.data(), pid.size(), 0);
    }
  }
  if (fd >= 0) ::close(fd);
  return lock;
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelpo::hub
