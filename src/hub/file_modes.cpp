#include "hub/file_modes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hub/log.hpp"
#include "hub/net/tls_identity.hpp"
#include "hub/replay_key.hpp"

namespace kelpo::hub {

namespace {

constexpr mode_t kPermissionBits = 07777;

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::expected<std::optional<mode_t>, std::string> narrow_mode(const std::filesystem::path& path,
                                                              mode_t mode) {
  // By path, not through a descriptor: a file its owner cannot read (0200) must still be
  // narrowed. The folder is narrowed first, so no other account can swap an entry in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno_text("cannot read the mode of", path));
  }
  const mode_t old_mode = st.st_mode & kPermissionBits;
  const mode_t narrowed = old_mode & mode;
  if (narrowed == old_mode) return std::nullopt;
  if (::chmod(path.c_str(), narrowed) != 0) {
    return std::unexpected(errno_text("cannot narrow the mode of", path));
  }
  return old_mode;
}

namespace {

// Narrows `path` to `mode`, noting and logging it when it was wider.
std::expected<void, std::string> narrow_noted(const std::filesystem::path& path, mode_t mode,
                                              std::vector<Narrowed>& narrowed) {
  auto old_mode = narrow_mode(path, mode);
  if (!old_mode) return std::unexpected(old_mode.error());
  if (!*old_mode) return {};
  logger()->warn("narrowed the mode of {} from {:04o} to {:04o}", path.string(), **old_mode,
                 **old_mode & mode);
  narrowed.push_back(Narrowed{path, **old_mode});
  return {};
}

}  // namespace

std::expected<std::vector<Narrowed>, std::string> narrow_app_folder(
    const std::filesystem::path& folder) {
  std::vector<Narrowed> narrowed;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) {
    return narrowed;
  }
  // The folder first, so no other account can swap an entry while its files are narrowed.
  if (auto done = narrow_noted(folder, kPrivateDirMode, narrowed); !done) {
    return std::unexpected(done.error());
  }
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  if (ec) return std::unexpected("cannot list " + folder.string() + ": " + ec.message());
  // In name order, so the warnings read the same on every start.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (auto done = narrow_noted(file, kPrivateFileMode, narrowed); !done) {
      return std::unexpected(done.error());
    }
  }
  return narrowed;
}

std::expected<std::vector<Narrowed>, std::string> narrow_data_dir(
    const std::filesystem::path& data_dir) {
  const std::string database = kDatabaseFile;
  const std::pair<std::filesystem::path, mode_t> entries[] = {
      {data_dir, kPrivateDirMode},
      {data_dir / database, kPrivateFileMode},
      {data_dir / (database + "-wal"), kPrivateFileMode},
      {data_dir / (database + "-shm"), kPrivateFileMode},
      {data_dir / tls::kKeyFile, kPrivateFileMode},
      {data_dir / tls::kCertFile, kPrivateFileMode},
      {data_dir / kLocalTokenFile, kPrivateFileMode},
      {data_dir / kReplayKeyFile, kPrivateFileMode},
  };
  std::vector<Narrowed> narrowed;
  for (const auto& [path, mode] : entries) {
    auto old_mode = narrow_mode(path, mode);
    if (!old_mode) return std::unexpected(old_mode.error());
    if (!*old_mode) continue;
    logger()->warn("narrowed the mode of {} from {:04o} to {:04o}", path.string(), **old_mode,
                   **old_mode & mode);
    narrowed.push_back(Narrowed{path, **old_mode});
  }
  return narrowed;
}

}  // namespace kelpo::hub
