#include "store/backup/file_ops.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/utf8.hpp"

namespace kelpo::store::files {

namespace {

StoreError last_error() { return StoreError::io(std::error_code(errno, std::generic_category())); }

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

StoreResult<void> fsync_at(const std::filesystem::path& path, int flags) {
  Fd file{::open(path.c_str(), flags | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(last_error());
  if (::fsync(file.fd) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

StoreResult<void> create_private(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (file.fd < 0) return std::unexpected(last_error());
  // The umask only narrows; a wider one than expected cannot widen 0600, but set it anyway so
  // the mode never depends on how the process was started.
  if (::fchmod(file.fd, 0600) != 0) return std::unexpected(last_error());
  return {};
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
}

StoreResult<HeldFile> create_private_held(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  HeldFile held(fd);
  if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, 0600) != 0) return std::unexpected(last_error());
  return held;
}

bool held_by_someone(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return false;
  // The lock is ours only when nobody else's is on the file; closing ours lets it go.
  return ::flock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

StoreResult<void> flush(const std::filesystem::path& path) {
  if (auto done = fsync_at(path, O_RDONLY); !done) return done;
  return flush_folder(path.has_parent_path() ? path.parent_path() : ".");
}

StoreResult<void> flush_folder(const std::filesystem::path& folder) {
  return fsync_at(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

StoreResult<void> rename_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

StoreResult<void> rename_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

StoreResult<void> copy_regular(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd source{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (source.fd < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(StoreError(
        IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"}));
  }
  Fd target{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (target.fd < 0) return std::unexpected(last_error());
  if (::fchmod(target.fd, 0600) != 0) return std::unexpected(last_error());
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(target.fd, buffer + written, static_cast<size_t>(got - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      written += n;
    }
  }
  if (::fsync(target.fd) != 0) return std::unexpected(last_error());
  return {};
}

bool exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::filesystem::path temporary_beside(const std::filesystem::path& target,
                                       std::string_view suffix) {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Fall back on the process id and the time: uniqueness among this process's own temp files
    // is what matters, and O_EXCL refuses a clash.
    const auto seed =
        static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::time(nullptr)) << 16;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = target.filename().string() + ".";
  for (const unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 0xf]);
  }
  name += suffix;
  return target.parent_path() / name;
}

std::string display_text(const std::string& bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (i + length <= bytes.size() && is_valid_utf8(std::string_view(bytes).substr(i, length))) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace kelpo::store::files
