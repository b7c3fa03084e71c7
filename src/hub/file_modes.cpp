#include "hub/file_modes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "hub/log.hpp"
#include "hub/net/tls_identity.hpp"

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
