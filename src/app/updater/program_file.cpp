#include "app/updater/program_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/own_file.hpp"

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

std::expected<void, std::string> try_program(const fs::path& program, std::string_view version) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(failure("a pipe for the new program"));
  Fd read_end{out[0]};
  Fd write_end{out[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--version"), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return std::unexpected("the new program does not start: " +
                           std::string(std::strerror(spawned)));
  }
  ::close(write_end.fd);
  write_end.fd = -1;

  // Its answer, within the bound; a program that hangs is ended.
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + kTrialBound;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{read_end.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timed_out = polled == 0;
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A version line is short; more is not a version.
    if (answer.size() < 4096) answer.append(buffer, static_cast<std::size_t>(n));
  }
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return std::unexpected("the new program did not answer --version within " +
                           std::to_string(kTrialBound.count()) + " s");
  }
  if (WIFSIGNALED(status)) {
    return std::unexpected("the new program does not start: ended by signal " +
                           std::to_string(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected("the new program does not start: it exited with status " +
                           std::to_string(WEXITSTATUS(status)));
  }
  const std::string expected = "kelpo " + std::string(version);
  if (answer != expected + "\n" && answer != expected) {
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return std::unexpected("the new program answers \"" + answer.substr(0, 80) +
                           "\" to --version, not \"" + expected + "\"");
  }
  return {};
}

std::expected<void, std::string> replace_program(const fs::path& program, const fs::path& package,
                                                 std::string_view version) {
  struct stat old_file {};
  if (::stat(program.c_str(), &old_file) != 0) return std::unexpected(failure("the program file"));
  auto package_file = core::open_own_file(package, "the package");
  if (!package_file) return std::unexpected(std::move(package_file.error().text));
  const int in = package_file->fd.get();

  std::string temp = (program.parent_path() / ("." + program.filename().string() + ".XXXXXX"));
  Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
  if (out.fd < 0) return std::unexpected(failure("a new file beside the program"));
  const auto abandon = [&](std::string why) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(why));
  };
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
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
  if (::fchmod(out.fd, old_file.st_mode & 07777) != 0)
    return abandon(failure("the new program's mode"));
  if (::fsync(out.fd) != 0) return abandon(failure("flushing the new program"));
  // Closed before it is started: a file open for writing cannot be executed (ETXTBSY).
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return abandon(failure("flushing the new program"));
  }
  out.fd = -1;
  // The old program stays until the new one has been seen to start here.
  if (auto tried = try_program(temp, version); !tried) return abandon(tried.error());
  if (::rename(temp.c_str(), program.c_str()) != 0)
    return abandon(failure("replacing the program"));
  // The rename itself reaches the disk with the folder.
  Fd folder{::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return {};
}

}  // namespace kelpo::app::updater
