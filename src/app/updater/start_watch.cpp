#include "app/updater/start_watch.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/app_log.hpp"
#include "app/updater/child_process.hpp"
#include "app/updater/program_file.hpp"
#include "core/log.hpp"

namespace kelpo::app::updater {

namespace fs = std::filesystem;

namespace {

// How long the watch may take to be in place before the update is given up: only a watch that
// hangs meets it, never a slow start on a loaded machine.
constexpr std::chrono::seconds kWatchStartBound{300};
constexpr int kReport = 3;

std::shared_ptr<spdlog::logger> watch_log() { return core::log::logger("kelpo_lib::updater"); }

// This C library's own declarations of these are not usable from C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void send_signal(int pidfd, int signal) {
  ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// Waits at most `bound` for the process behind `pidfd` to end.
bool ended_within(int pidfd, std::chrono::milliseconds bound) {
  pollfd ended{pidfd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&ended, 1, static_cast<int>(bound.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Ends the new program: a stop first, as the app stops on SIGTERM, then a kill.
void end_program(int pidfd) {
  send_signal(pidfd, SIGTERM);
  if (ended_within(pidfd, kStopBound)) return;
  send_signal(pidfd, SIGKILL);
  ended_within(pidfd, kStopBound);
}

// What the watch does once the new program's start is decided.
struct Verdict {
  bool put_back = true;
  bool start_previous = true;
  std::string why;
};

// Follows the report and the new program until one of them decides.
Verdict watch(int pidfd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string said;
  bool report_open = true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end_program(pidfd);
      return {true, true,
              "the new program did not tell it had started within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
                  " s"};
    }
    pollfd ready[2] = {{pidfd, POLLIN, 0}, {report_open ? kReport : -1, POLLIN, 0}};
    if (::poll(ready, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return {true, true, std::string("the watch failed: ") + std::strerror(errno)};
    }
    if (ready[1].revents != 0) {
      char buffer[512];
      const ssize_t n = ::read(kReport, buffer, sizeof buffer);
      if (n <= 0 && !(n < 0 && errno == EINTR)) report_open = false;
      if (n > 0 && said.size() < 4096) said.append(buffer, static_cast<std::size_t>(n));
      if (const auto end = said.find('\n'); end != std::string::npos) {
        const std::string line = said.substr(0, end);
        if (line == "started") return {false, false, "the new program has started"};
        if (line == "stopped") {
          // The stop is the user's: the previous program is put back, not started in its place.
          ended_within(pidfd, kFirstStartBound);
          return {true, false, "the new program was stopped before it had started"};
        }
        end_program(pidfd);
        return {true, true,
                "the new program could not start: " +
                    (line.starts_with("failed ") ? line.substr(7) : "it said \"" + line + "\"")};
      }
    }
    if (ready[0].revents != 0) return {true, true, "the new program ended before it had started"};
  }
}

}  // namespace

std::expected<core::OwnedFd, std::string> watch_first_start(
    const fs::path& runner, const fs::path& program,
    const std::vector<std::string>& start_arguments) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(std::string("the watch of the new program's start: ") +
                           std::strerror(errno));
  }
  core::OwnedFd watch_end(ends[0]);
  core::OwnedFd program_end(ends[1]);
  std::vector<std::string> command{
      runner.string(),
      "update-watch",
      "--app",
      std::to_string(::getpid()),
      "--program",
      program.string(),
      "--bound-ms",
      std::to_string(std::chrono::milliseconds(kFirstStartBound).count()),
      "--"};
  command.insert(command.end(), start_arguments.begin(), start_arguments.end());
  auto child = spawn_child(command, {kNull, kInherit, kInherit, watch_end.get()}, false);
  if (!child) {
    return std::unexpected("the watch of the new program's start does not run: " +
                           std::string(std::strerror(child.error())));
  }
  watch_end.reset();
  // The watch answers once it holds this process and has gone on in a child of its own.
  const auto deadline = std::chrono::steady_clock::now() + kWatchStartBound;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(*child, &status, WNOHANG);
    if (done == *child) break;
    if (done < 0 && errno != EINTR) return std::unexpected(std::string("the watch was lost"));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(*child, SIGKILL);
      ::waitpid(*child, &status, 0);
      return std::unexpected(std::string("the watch of the new program's start did not start"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(std::string("the watch of the new program's start failed"));
  }
  return program_end;
}

int run_start_watch(pid_t app, const fs::path& program, std::chrono::milliseconds bound,
                    const std::vector<std::string>& start_arguments) {
  // The parent is alive (it waits for this answer), so its id cannot name another process yet.
  if (::getppid() != app) return 1;
  const int pidfd = open_pidfd(app);
  if (pidfd < 0) return 1;
  const pid_t watcher = ::fork();
  if (watcher < 0) return 1;
  if (watcher > 0) std::_Exit(0);
  // Out of the app's session: a Ctrl-C or a hang-up for the app does not end its watch.
  ::setsid();

  auto logged = log_to_file(default_log_dir());
  spdlog::flush_on(spdlog::level::warn);
  const auto log = watch_log();
  if (!logged) log->warn("no log file: {}", logged.error());
  const auto verdict = watch(pidfd, bound);
  ::close(pidfd);
  ::close(kReport);
  if (!verdict.put_back) {
    forget_previous_program(program);
    log->warn("update: {}: the previous program is removed", verdict.why);
    return 0;
  }
  if (!restore_previous_program(program)) {
    log->error("update: {}, and the previous program cannot be put back: {}", verdict.why,
               std::strerror(errno));
    return 1;
  }
  if (!verdict.start_previous) {
    log->warn("update: {}: the previous program is put back", verdict.why);
    return 0;
  }
  log->warn("update: {}: the previous program is put back and started", verdict.why);
  log->flush();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : start_arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  log->error("update: the previous program does not start: {}", std::strerror(errno));
  return 1;
}

}  // namespace kelpo::app::updater
