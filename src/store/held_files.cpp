#include "store/held_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelpo::store {

namespace {

StoreError io_error(int error, const std::string& what) {
  const std::error_code code(error, std::generic_category());
  return StoreError(IoError{code, what + ": " + code.message()});
}

}  // namespace

StoreResult<std::shared_ptr<const HeldFiles>> HeldFiles::hold(
    const std::filesystem::path& database) {
  const std::filesystem::path folder_path =
      database.has_parent_path() ? database.parent_path() : std::filesystem::path(".");
  const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::unexpected(io_error(errno, folder_path.string()));
  struct stat held_folder {};
  struct stat file {};
  if (::fstat(folder, &held_folder) != 0) {
    const int error = errno;
    ::close(folder);
    return std::unexpected(io_error(error, folder_path.string()));
  }
  if (::fstatat(folder, database.filename().c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    ::close(folder);
    return std::unexpected(io_error(error, database.string()));
  }
  return std::shared_ptr<const HeldFiles>(new HeldFiles(
      database, folder, {held_folder.st_dev, held_folder.st_ino}, {file.st_dev, file.st_ino}));
}

HeldFiles::~HeldFiles() { ::close(folder_); }

bool HeldFiles::in_place() const {
  struct stat now {};
  const std::filesystem::path folder_path =
      database_.has_parent_path() ? database_.parent_path() : std::filesystem::path(".");
  if (::stat(folder_path.c_str(), &now) != 0 || now.st_dev != folder_identity_.device ||
      now.st_ino != folder_identity_.inode) {
    return false;
  }
  return ::lstat(database_.c_str(), &now) == 0 && now.st_dev == file_identity_.device &&
         now.st_ino == file_identity_.inode;
}

StoreResult<void> HeldFiles::make_folder(const std::filesystem::path& name) const {
  if (::mkdirat(folder_, name.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(io_error(errno, (database_.parent_path() / name).string()));
}

}  // namespace kelpo::store
