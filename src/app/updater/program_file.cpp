#include "app/updater/program_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "app/updater/child_process.hpp"
#include "app/updater/trial_runner.hpp"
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

namespace {

// What a trial run of the new program gave.
struct TrialRun {
  TrialOutcome outcome;
  std::string out;
};

// How much longer than the trial the runner itself may take (its own start, the end of what the
// trial left) before it is taken for hung.
constexpr std::chrono::seconds kRunnerMargin{60};

// Runs `path` with `args` under the trial runner (`runner update-trial`, trial_runner.hpp), in a
// process group of its own, collecting what the program writes on standard output. The runner
// ends the program at the trial's bound and then everything it started, which it adopts even
// from another group or session; the group is ended whole after it too.
TrialRun run_trial(const fs::path& runner, const std::string& path,
                   const std::vector<std::string>& args) {
  TrialRun run;
  int out[2];
  int result[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.outcome.code = errno;
    return run;
  }
  Fd read_end{out[0]};
  Fd write_end{out[1]};
  if (::pipe2(result, O_CLOEXEC) != 0) {
    run.outcome.code = errno;
    return run;
  }
  Fd result_read{result[0]};
  Fd result_write{result[1]};
  std::vector<std::string> command{runner.string(),
                                   "update-trial",
                                   "--bound-ms",
                                   std::to_string(std::chrono::milliseconds(kTrialBound).count()),
                                   "--",
                                   path};
  command.insert(command.end(), args.begin(), args.end());
  auto started = spawn_child(command, {kNull, write_end.fd, kNull, result_write.fd}, true);
  if (!started) {
    run.outcome.code = started.error();
    return run;
  }
  const pid_t child = *started;
  ::close(write_end.fd);
  write_end.fd = -1;
  ::close(result_write.fd);
  result_write.fd = -1;
  ::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + kTrialBound + kRunnerMargin;
  bool pipe_open = true;
  bool reaped = false;
  int runner_status = 0;
  const auto drain = [&] {
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) pipe_open = false;
      if (n <= 0) return;
      // A version line is short; more is not a version.
      if (run.out.size() < 4096) run.out.append(buffer, static_cast<std::size_t>(n));
    }
  };
  for (;;) {
    if (pipe_open) {
      pollfd ready{read_end.fd, POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) drain();
    } else {
      ::usleep(20'000);
    }
    const pid_t done = ::waitpid(child, &runner_status, WNOHANG);
    if (done == child) {
      reaped = true;
      drain();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // The group keeps its id while any of it lives, even once the runner itself is reaped.
  ::killpg(child, SIGKILL);
  if (!reaped) {
    while (::waitpid(child, &runner_status, 0) < 0 && errno == EINTR) {
    }
    run.outcome.kind = TrialOutcome::Kind::timed_out;
    return run;
  }
  std::string line(64, '\0');
  const ssize_t n = ::read(result_read.fd, line.data(), line.size());
  line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // A runner that could not run the trial (or died at it) answers nothing.
  run.outcome =
      parse_outcome_line(line).value_or(TrialOutcome{TrialOutcome::Kind::not_started, ECHILD});
  return run;
}

// Why a trial run failed, as the sentence's end after `does_not_start`; none when it exited 0.
std::optional<std::string> trial_failure(const TrialRun& run, std::string_view does_not_start,
                                         std::string_view timed_out) {
  const auto& [kind, code] = run.outcome;
  switch (kind) {
    case TrialOutcome::Kind::not_started:
      return std::string(does_not_start) + ": " + std::strerror(code);
    case TrialOutcome::Kind::timed_out:
      return std::string(timed_out) + " within " + std::to_string(kTrialBound.count()) + " s";
    case TrialOutcome::Kind::signalled:
      return std::string(does_not_start) + ": ended by signal " + std::to_string(code);
    case TrialOutcome::Kind::exited:
      if (code != 0) {
        return std::string(does_not_start) + ": it exited with status " + std::to_string(code);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::string first_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(0, 80);
}

}  // namespace

std::expected<void, std::string> try_program(const fs::path& runner, const fs::path& program,
                                             std::string_view version) {
  const auto run = run_trial(runner, program.string(), {"--version"});
  if (auto failed = trial_failure(run, "the new program does not start",
                                  "the new program did not answer --version")) {
    return std::unexpected(std::move(*failed));
  }
  const std::string expected = "kelpo " + std::string(version);
  if (run.out != expected + "\n" && run.out != expected) {
    return std::unexpected("the new program answers \"" + first_line(run.out) +
                           "\" to --version, not \"" + expected + "\"");
  }
  return {};
}

std::expected<void, std::string> trial_start(const fs::path& runner, const fs::path& program,
                                             std::string_view version,
                                             const std::vector<std::string>& start_arguments) {
  std::vector<std::string> args{"--trial-start"};
  args.insert(args.end(), start_arguments.begin(), start_arguments.end());
  const auto run = run_trial(runner, program.string(), args);
  if (auto failed = trial_failure(run, "the new program does not start with this app's settings",
                                  "the new program did not finish its trial start")) {
    return std::unexpected(std::move(*failed));
  }
  const std::string expected = "kelpo " + std::string(version) + " started";
  if (run.out != expected + "\n" && run.out != expected) {
    return std::unexpected("the new program's trial start answers \"" + first_line(run.out) +
                           "\", not \"" + expected + "\"");
  }
  return {};
}

fs::path previous_program(const fs::path& program) {
  return program.parent_path() / ("." + program.filename().string() + ".previous");
}

bool restore_previous_program(const fs::path& program) {
  const auto previous = previous_program(program);
  return ::rename(previous.c_str(), program.c_str()) == 0;
}

void forget_previous_program(const fs::path& program) {
  std::error_code ignored;
  fs::remove(previous_program(program), ignored);
}

std::expected<void, std::string> replace_program(const fs::path& runner, const fs::path& program,
                                                 const fs::path& package, std::string_view version,
                                                 const std::vector<std::string>& start_arguments) {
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
  // The old program stays until the new one has been seen to start here, as the app starts.
  if (auto tried = try_program(runner, temp, version); !tried) return abandon(tried.error());
  if (auto tried = trial_start(runner, temp, version, start_arguments); !tried) {
    return abandon(tried.error());
  }
  // And under another name until the new one has started for real, to go back to.
  const auto previous = previous_program(program);
  ::unlink(previous.c_str());
  if (::link(program.c_str(), previous.c_str()) != 0) {
    return abandon(failure("keeping the previous program"));
  }
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    auto why = failure("replacing the program");
    ::unlink(previous.c_str());
    return abandon(std::move(why));
  }
  // The rename itself reaches the disk with the folder.
  Fd folder{::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return {};
}

}  // namespace kelpo::app::updater
