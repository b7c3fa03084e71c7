#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The running program's own file, and its replacement by a verified package. The new file is
// written beside the old one (same file system), flushed and given the old file's mode; it is
// then started once, as `NEW --version`, and only a program that starts and answers
// "kelpo VERSION" is renamed over the old one. So the path names the old program or the new
// one and never a torn file, and a package that cannot run here (another architecture's
// binary, a damaged file) leaves the old program in place: the app can still start again. The
// running process keeps its old image until it restarts into the path.
namespace kelpo::app::updater {

// The program's file as the system names it (/proc/self/exe resolved); empty when unknown.
std::filesystem::path running_program();

// How long the trial start of a new program may take.
inline constexpr std::chrono::seconds kTrialBound{20};

// Starts `program --version` and checks that it exits 0 having written "kelpo `version`" (a
// line). Fails with a sentence: "the new program does not start: Exec format error", say.
std::expected<void, std::string> try_program(const std::filesystem::path& program,
                                             std::string_view version);

// Replaces `program` with `package`, which must pass `try_program` for `version` first. Fails
// with a sentence, leaving `program` as it was.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 const std::filesystem::path& package,
                                                 std::string_view version);

}  // namespace kelpo::app::updater
