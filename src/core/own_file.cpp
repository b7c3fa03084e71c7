#include "core/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelpo::core {

namespace {

OwnFileError failed(OwnFileError::Kind kind, std::string_view what,
                    const std::filesystem::path& path, std::string_view why) {
  return OwnFileError{
      kind, "cannot read " + std::string(what) + " " + path.string() + ": " + std::string(why), 0};
}

}  // namespace

std::expected<OwnFile, OwnFileError> open_own_file(const std::filesystem::path& path,
                                                   std::string_view what) {
  using Kind = OwnFileError::Kind;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ELOOP) {
      return std::unexpected(
          failed(Kind::link, what, path, "a symbolic link, not kelpo's own file"));
    }
    return std::unexpected(failed(error == ENOENT ? Kind::missing : Kind::unreadable, what, path,
                                  std::strerror(error)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(failed(Kind::unreadable, what, path, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(failed(Kind::not_regular, what, path, "not a regular file"));
  }
  if (st.st_nlink > 1)
    return std::unexpected(failed(Kind::hard_link, what, path, kMoreThanOneLink));
  // Opened without waiting; a regular file's reads never wait for a writer anyway, so they may
  // block as usual (and report EAGAIN on no file system).
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return OwnFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::string, OwnFileError> read_own_file(const std::filesystem::path& path,
                                                       std::string_view what,
                                                       std::size_t max_bytes) {
  using Kind = OwnFileError::Kind;
  auto file = open_own_file(path, what);
  if (!file) return std::unexpected(std::move(file.error()));
  const auto too_large = [&](std::uint64_t size) {
    auto error =
        failed(Kind::too_large, what, path, "larger than " + std::to_string(max_bytes) + " bytes");
    error.size = size;
    return std::unexpected(std::move(error));
  };
  if (file->size > max_bytes) return too_large(file->size);
  std::string content;
  content.resize(static_cast<std::size_t>(file->size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // One byte more than the bound tells a file that grew past it.
    if (filled == content.size()) {
      if (content.size() > max_bytes) return too_large(content.size());
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(file->fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failed(Kind::unreadable, what, path, std::strerror(errno)));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_bytes) return too_large(filled);
  content.resize(filled);
  return content;
}

}  // namespace kelpo::core
