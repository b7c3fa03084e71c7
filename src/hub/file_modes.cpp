#include "hub/file_modes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/own_file.hpp"
#include "core/owned_fd.hpp"
#include "hub/log.hpp"

namespace kelpo::hub {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPermissionBits = 07777;
// Deeper than anything the program makes; a bound, so a loop of bind mounts cannot exhaust the
// descriptors.
constexpr int kDeepestFolder = 16;

std::string errno_text(const std::string& what, const fs::path& path, int error = errno) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// The entry `name` in the folder `dir_fd` itself, never what a link there points at. O_PATH opens
// anything without reading it: a file its owner cannot read (0200), a FIFO (no wait for a writer),
// a socket.
core::OwnedFd open_entry(int dir_fd, const char* name) {
  return core::OwnedFd(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// Sets `mode` on the file `entry` holds. An O_PATH descriptor cannot take fchmod; its /proc name
// resolves to the very file opened, so a link swapped in since is never followed.
int chmod_entry(const core::OwnedFd& entry, mode_t mode) {
  const std::string self = "/proc/self/fd/" + std::to_string(entry.get());
  return ::chmod(self.c_str(), mode);
}

// Narrows the opened `entry` (shown as `path`, of the kind and mode in `st`) to `mode`; the old
// bits when it changed them.
std::expected<std::optional<mode_t>, std::string> narrow_opened(const core::OwnedFd& entry,
                                                                const struct stat& st,
                                                                const fs::path& path, mode_t mode) {
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected(path.string() + " is a symbolic link; its target is not narrowed");
  }
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
    return std::unexpected(path.string() + " is " + std::string(core::kMoreThanOneLink) +
                           "; it is not narrowed");
  }
  const mode_t old_mode = st.st_mode & kPermissionBits;
  const mode_t narrowed = old_mode & mode;
  if (narrowed == old_mode) return std::nullopt;
  if (chmod_entry(entry, narrowed) != 0) {
    return std::unexpected(errno_text("cannot narrow the mode of", path));
  }
  return old_mode;
}

// The names in the folder `dir`, in name order so the warnings read the same on every start.
std::expected<std::vector<std::string>, std::string> list_folder(const core::OwnedFd& dir,
                                                                 const fs::path& path) {
  // Through the descriptor of the folder just narrowed, never by its path again.
  const int listing = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::unexpected(errno_text("cannot list", path));
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    auto error = errno_text("cannot list", path);
    ::close(listing);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return std::unexpected(errno_text("cannot list", path, error));
  std::sort(names.begin(), names.end());
  return names;
}

class TreeNarrowing {
 public:
  explicit TreeNarrowing(std::shared_ptr<spdlog::logger> log) : log_(std::move(log)) {}

  // Narrows the folder `dir` (shown as `path`) and everything in it.
  std::expected<void, std::string> folder(const core::OwnedFd& dir, const struct stat& st,
                                          const fs::path& path, int depth) {
    if (auto done = noted(dir, st, path, kPrivateDirMode); !done) return done;
    if (depth > kDeepestFolder) {
      return std::unexpected(path.string() + " is nested too deep to narrow");
    }
    auto names = list_folder(dir, path);
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names) {
      const fs::path child = path / name;
      core::OwnedFd entry = open_entry(dir.get(), name.c_str());
      if (!entry.valid()) {
        if (errno == ENOENT) continue;  // gone since it was listed
        return std::unexpected(errno_text("cannot read the mode of", child));
      }
      struct stat child_st {};
      if (::fstat(entry.get(), &child_st) != 0) {
        return std::unexpected(errno_text("cannot read the mode of", child));
      }
      if (S_ISLNK(child_st.st_mode)) {
        log_->warn("left the symbolic link {} as it is: its target is not narrowed",
                   child.string());
        continue;
      }
      // Another name of the same file may stand outside the folder: its mode is its owner's,
      // and the program refuses to read or replace the file anyway.
      if (!S_ISDIR(child_st.st_mode) && child_st.st_nlink > 1) {
        log_->warn("left {} as it is: {}", child.string(), core::kMoreThanOneLink);
        continue;
      }
      auto done = S_ISDIR(child_st.st_mode) ? folder(entry, child_st, child, depth + 1)
                                            : noted(entry, child_st, child, kPrivateFileMode);
      if (!done) return done;
    }
    return {};
  }

  std::vector<Narrowed> narrowed;

 private:
  // Narrows `entry` to `mode`, noting and logging it when it was wider.
  std::expected<void, std::string> noted(const core::OwnedFd& entry, const struct stat& st,
                                         const fs::path& path, mode_t mode) {
    auto old_mode = narrow_opened(entry, st, path, mode);
    if (!old_mode) return std::unexpected(old_mode.error());
    if (!*old_mode) return {};
    log_->warn("narrowed the mode of {} from {:04o} to {:04o}", path.string(), **old_mode,
               **old_mode & mode);
    narrowed.push_back(Narrowed{path, **old_mode});
    return {};
  }

  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace

std::expected<std::optional<mode_t>, std::string> narrow_mode(const fs::path& path, mode_t mode) {
  core::OwnedFd entry = open_entry(AT_FDCWD, path.c_str());
  if (!entry.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno_text("cannot read the mode of", path));
  }
  struct stat st {};
  if (::fstat(entry.get(), &st) != 0) {
    return std::unexpected(errno_text("cannot read the mode of", path));
  }
  return narrow_opened(entry, st, path, mode);
}

std::expected<std::vector<Narrowed>, std::string> narrow_private_folder(const fs::path& folder) {
  return narrow_private_folder(folder, logger());
}

std::expected<std::vector<Narrowed>, std::string> narrow_private_folder(
    const fs::path& folder, std::shared_ptr<spdlog::logger> log) {
  // The named folder through a link its owner made; nothing below it.
  core::OwnedFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ENOENT) return std::vector<Narrowed>{};
    return std::unexpected(errno_text("cannot read the mode of", folder));
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) {
    return std::unexpected(errno_text("cannot read the mode of", folder));
  }
  TreeNarrowing walk(std::move(log));
  if (auto done = walk.folder(dir, st, folder, 0); !done) return std::unexpected(done.error());
  return std::move(walk.narrowed);
}

}  // namespace kelpo::hub
