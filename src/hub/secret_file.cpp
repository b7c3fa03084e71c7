#include "hub/secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/own_file.hpp"

namespace kelpo::hub {

namespace {

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       const std::string& content, mode_t mode) {
  // What stands at the name is looked at, never followed: a link put there said the file lives
  // elsewhere, and a FIFO or a folder is no file of the program's; replacing either would hide
  // that from whoever made it, so the write is refused and the entry left as it is. So is a file
  // with another name elsewhere: whoever linked it there meant the two to stay one file. (The
  // rename below never follows a link swapped in meanwhile either.)
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected("cannot replace " + path.string() +
                             ": a symbolic link, not kelpo's own file");
    }
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected("cannot replace " + path.string() + ": not a regular file");
    }
    if (st.st_nlink > 1) {
      return std::unexpected("cannot replace " + path.string() + ": " +
                             std::string(core::kMoreThanOneLink));
    }
  } else if (errno != ENOENT) {
    return std::unexpected(errno_text("cannot replace", path));
  }
  const std::filesystem::path temp = path.string() + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text("cannot create", temp));
  // The umask may have narrowed the mode; set it exactly (never wider than asked).
  if (::fchmod(fd, mode) != 0) {
    auto error = errno_text("cannot set the mode of", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = errno_text("cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto error = errno_text("cannot write", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (::close(fd) != 0) {
    auto error = errno_text("cannot write", temp);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = errno_text("cannot replace", path);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace kelpo::hub
