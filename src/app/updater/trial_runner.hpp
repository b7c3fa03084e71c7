#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The process a new program's trial runs under (`kelpo update-trial`): this app's own program,
// made the subreaper of everything the trial starts, so that a process the new program leaves
// behind, even one that left the trial's process group or session (a daemon), is adopted by it
// and ended before it ends. Its standard output is the trial's; on descriptor 3 it answers how
// the trial ended, one line.
namespace kelpo::app::updater {

// How a trial ended, as the runner answers it.
struct TrialOutcome {
  enum class Kind { exited, signalled, timed_out, not_started } kind = Kind::not_started;
  int code = 0;  // exited: the status; signalled: the signal; not_started: the errno
};

std::string outcome_line(const TrialOutcome& outcome);
std::optional<TrialOutcome> parse_outcome_line(std::string_view line);

// Runs `command` (standard input and error on /dev/null, standard output this process's) until it
// exits or `bound` passes, then ends every process it left, answers on descriptor 3 and returns
// the runner's status (0). A runner whose parent ends ends the trial as at its bound.
int run_trial_runner(std::chrono::milliseconds bound, const std::vector<std::string>& command);

}  // namespace kelpo::app::updater
