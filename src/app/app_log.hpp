#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The app's log: standard output and one file, `kelpo.log` in the log folder. The file is the
// owner's alone (0600, its folder 0700) and holds at most `kLogFileLimit` bytes: the record that
// would pass the limit starts the file afresh, so only the current file is ever kept.
namespace kelpo::app {

inline constexpr std::size_t kLogFileLimit = 40000;
inline constexpr std::string_view kLogFileName = "kelpo.log";

// $XDG_STATE_HOME/kelpo, else ~/.local/state/kelpo.
std::filesystem::path default_log_dir();

// Creates the folder and the file and makes standard output and the file the sinks of every
// logger (core/log). Call it at start, before other threads log. Answers the file's path, or why
// it could not be opened; the log then stays on standard output alone.
std::expected<std::filesystem::path, std::string> log_to_file(const std::filesystem::path& dir);

}  // namespace kelpo::app
