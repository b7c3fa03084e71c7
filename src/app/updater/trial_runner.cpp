#include "app/updater/trial_runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "app/updater/child_process.hpp"

namespace kelpo::app::updater {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

// The processes whose parent is this one, by their /proc/PID/stat.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr !=
        name.data() + name.size()) {
      continue;
    }
    const std::string path = "/proc/" + std::string(name) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) continue;
    char buffer[512];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // "PID (NAME) STATE PPID …": the name may hold spaces and parentheses.
    const std::string_view stat(buffer, n);
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size()) continue;
    pid_t parent = 0;
    const char* at = stat.data() + close + 4;
    std::from_chars(at, stat.data() + stat.size(), parent);
    if (parent == self) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

// Kills and reaps every descendant: each one killed leaves its own children to this subreaper,
// which kills them in the next round, until none is left.
void end_descendants() {
  for (int round = 0; round < 100'000; ++round) {
    const auto children = own_children();
    for (pid_t child : children) ::kill(child, SIGKILL);
    bool reaped = false;
    for (;;) {
      const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
      if (done > 0) {
        reaped = true;
        continue;
      }
      if (done < 0 && errno == EINTR) continue;
      if (done < 0 && errno == ECHILD && children.empty()) return;
      break;
    }
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void answer(const TrialOutcome& outcome) {
  const std::string line = outcome_line(outcome) + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(3, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string outcome_line(const TrialOutcome& outcome) {
  switch (outcome.kind) {
    case TrialOutcome::Kind::exited:
      return "exited " + std::to_string(outcome.code);
    case TrialOutcome::Kind::signalled:
      return "signalled " + std::to_string(outcome.code);
    case TrialOutcome::Kind::timed_out:
      return "timed-out";
    case TrialOutcome::Kind::not_started:
      return "not-started " + std::to_string(outcome.code);
  }
  return "timed-out";
}

std::optional<TrialOutcome> parse_outcome_line(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line == "timed-out") return TrialOutcome{TrialOutcome::Kind::timed_out, 0};
  const std::pair<std::string_view, TrialOutcome::Kind> kinds[] = {
      {"exited ", TrialOutcome::Kind::exited},
      {"signalled ", TrialOutcome::Kind::signalled},
      {"not-started ", TrialOutcome::Kind::not_started}};
  for (const auto& [prefix, kind] : kinds) {
    if (!line.starts_with(prefix)) continue;
    line.remove_prefix(prefix.size());
    int code = 0;
    if (std::from_chars(line.data(), line.data() + line.size(), code).ptr !=
        line.data() + line.size()) {
      return std::nullopt;
    }
    return TrialOutcome{kind, code};
  }
  return std::nullopt;
}

int run_trial_runner(std::chrono::milliseconds bound, const std::vector<std::string>& command) {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The answer is the runner's alone: the trial cannot write one of its own.
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  if (command.empty()) return answer({TrialOutcome::Kind::not_started, ENOENT}), 0;
  auto child = spawn_child(command, {kNull, kInherit, kNull}, false);
  if (!child) return answer({TrialOutcome::Kind::not_started, child.error()}), 0;

  TrialOutcome outcome{TrialOutcome::Kind::timed_out, 0};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(*child, &status, WNOHANG);
    if (done == *child) {
      outcome = WIFSIGNALED(status) ? TrialOutcome{TrialOutcome::Kind::signalled, WTERMSIG(status)}
                                    : TrialOutcome{TrialOutcome::Kind::exited, WEXITSTATUS(status)};
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline || ::getppid() != parent) break;
    std::this_thread::sleep_for(kPoll);
  }
  end_descendants();
  answer(outcome);
  return 0;
}

}  // namespace kelpo::app::updater
