#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The running program's own file, and its replacement by a verified package. The new file is
// written beside the old one (same file system), flushed, given the old file's mode and renamed
// over it, so the path names the old program or the new one and never a torn file; the running
// process keeps its old image until it restarts into the path.
namespace kelpo::app::updater {

// The program's file as the system names it (/proc/self/exe resolved); empty when unknown.
std::filesystem::path running_program();

// Replaces `program` with `package`. Fails with a sentence, leaving `program` as it was.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 const std::filesystem::path& package);

}  // namespace kelpo::app::updater
