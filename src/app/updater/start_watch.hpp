#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/owned_fd.hpp"

// The watch over a new program's first real start. Before the app restarts into an installed
// update it starts the watch (`kelpo update-watch`, this app's own program, the old one) and
// hands the new program the write end of a pipe, named in the environment (`kWatchEnvironment`).
// The new program says on it, one line, "started" once it serves (first_start_report.hpp),
// "failed WHY" when its boot failed, or "stopped" when a stop came first. The watch, detached
// from the app and its terminal, then removes the kept previous program ("started"), or puts it
// back: after a failure, an end without a word (any exit, an exec that failed), or silence past
// `kFirstStartBound` (the new program is then ended, SIGTERM then SIGKILL), it renames the
// previous program back over the new one and runs it with the app's own arguments in its own
// place; after "stopped" it only puts it back. Every outcome leaves its line in the app's log.
namespace kelpo::app::updater {

inline constexpr std::string_view kWatchEnvironment = "KELPO_UPDATE_WATCH_FD";
inline constexpr std::chrono::seconds kFirstStartBound{120};
// How long an ended program is given to stop on SIGTERM before SIGKILL.
inline constexpr std::chrono::seconds kStopBound{10};

// Starts the watch over this process's next image, `program` run with `start_arguments`, and
// answers the descriptor to hand it (close-on-exec: the restart clears that). `runner` is this
// app's own program. Fails with a sentence; no watch runs then.
std::expected<core::OwnedFd, std::string> watch_first_start(
    const std::filesystem::path& runner, const std::filesystem::path& program,
    const std::vector<std::string>& start_arguments);

// `kelpo update-watch`: the watch itself, over the process `app` (its parent), reading the report
// on descriptor 3. Returns at once to its parent (0, or 1 when it cannot watch); the watch goes
// on in a child of its own.
int run_start_watch(pid_t app, const std::filesystem::path& program,
                    std::chrono::milliseconds bound,
                    const std::vector<std::string>& start_arguments);

}  // namespace kelpo::app::updater
