#include "app/updater/program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kelpo::app::updater {

namespace fs = std::filesystem;

namespace {

std::string failure(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Closes the descriptor when dropped.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

fs::path running_program() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  // A program whose file was already replaced reads " (deleted)": its path is still the one.
  if (ec) return {};
  auto text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

std::expected<void, std::string> replace_program(const fs::path& program,
                                                 const fs::path& package) {
  struct stat old_file{};
  if (::stat(program.c_str(), &old_file) != 0) return std::unexpected(failure("the program file"));
  Fd in{::open(package.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(failure("the package"));

  std::string temp = (program.parent_path() / ("." + program.filename().string() + ".XXXXXX"));
  Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
  if (out.fd < 0) return std::unexpected(failure("a new file beside the program"));
  const auto abandon = [&](std::string why) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(why));
  };
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(failure("reading the package"));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return abandon(failure("writing the new program"));
      done += w;
    }
  }
  if (::fchmod(out.fd, old_file.st_mode & 07777) != 0) return abandon(failure("the new program's mode"));
  if (::fsync(out.fd) != 0) return abandon(failure("flushing the new program"));
  if (::rename(temp.c_str(), program.c_str()) != 0) return abandon(failure("replacing the program"));
  // The rename itself reaches the disk with the folder.
  Fd folder{::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return {};
}

}  // namespace kelpo::app::updater
