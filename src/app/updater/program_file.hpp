#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The running program's own file, and its replacement by a verified package. The new file is
// written beside the old one (same file system), flushed and given the old file's mode; it is
// then tried twice: as `NEW --version`, which must answer "kelpo VERSION", and as a trial start
// with the running app's own arguments (`NEW --trial-start ARGS…`, app/trial_start.hpp), which
// must answer "kelpo VERSION started". Only then is it renamed over the old one, which stays
// beside it as `.NAME.previous` until the new program has started for real and said so
// (start_watch.hpp): it is put back otherwise. So the path names the old program or the new
// one and never a torn file, and a package that cannot run here (another architecture's
// binary, a damaged file, a program that fails at its start) leaves the old program in place:
// the app can still start again. The running process keeps its old image until it restarts
// into the path.
namespace kelpo::app::updater {

// The program's file as the system names it (/proc/self/exe resolved); empty when unknown.
std::filesystem::path running_program();

// How long the trial start of a new program may take.
inline constexpr std::chrono::seconds kTrialBound{20};

// Each trial runs under `runner` (this app's own program, trial_runner.hpp), which adopts and
// ends everything the new program started once the trial ends, even a process that left its
// group or session: nothing the new program started outlives it.
//
// Starts `program --version` and checks that it exits 0 having written "kelpo `version`" (a
// line). Fails with a sentence: "the new program does not start: Exec format error", say.
std::expected<void, std::string> try_program(const std::filesystem::path& runner,
                                             const std::filesystem::path& program,
                                             std::string_view version);

// Starts `program --trial-start start_arguments…` and checks that it exits 0 having written
// "kelpo `version` started". Fails with a sentence: "the new program does not start with this
// app's settings: it exited with status 3", say.
std::expected<void, std::string> trial_start(const std::filesystem::path& runner,
                                             const std::filesystem::path& program,
                                             std::string_view version,
                                             const std::vector<std::string>& start_arguments);

// Replaces `program` with `package`, which must pass `try_program` and `trial_start` for
// `version` first; the old program is kept as `previous_program(program)`. Fails with a
// sentence, leaving `program` as it was and keeping nothing beside it.
std::expected<void, std::string> replace_program(const std::filesystem::path& runner,
                                                 const std::filesystem::path& program,
                                                 const std::filesystem::path& package,
                                                 std::string_view version,
                                                 const std::vector<std::string>& start_arguments);

// Where the program replaced by the last install is kept: `.NAME.previous` beside it.
std::filesystem::path previous_program(const std::filesystem::path& program);
// Puts the kept program back at `program`; false when none is kept (or it cannot be moved).
bool restore_previous_program(const std::filesystem::path& program);
// Removes the kept program: the new one has started for real.
void forget_previous_program(const std::filesystem::path& program);

}  // namespace kelpo::app::updater
