#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/owned_fd.hpp"

// How the program reads a file it keeps in its own folders (the hub's TLS files, its replay key
// and local token, a terminal's role record and device token file, the token key, a downloaded
// package): never through a symbolic link at the file's own name, whose target would be another
// file's bytes or widen what a secret is read from; never waiting, so a FIFO put there opens at
// once and is refused instead of holding the start for a writer (and deaf to a stop); only a
// regular file, of at most a stated size; never a file with another name elsewhere (a hard link),
// whose mode is not the program's to narrow and whose bytes someone else may write. Any thread;
// no shared state.
namespace kelpo::core {

struct OwnFileError {
  enum class Kind { missing, link, not_regular, hard_link, too_large, unreadable };
  Kind kind;
  // "cannot read the TLS key /data/hub-key.pem: a symbolic link, not kelpo's own file"
  std::string text;
  std::uint64_t size = 0;  // too_large: the file's size
};

// Why a file with more than one link is refused, wherever the program reads, writes or narrows
// one of its own files.
inline constexpr std::string_view kMoreThanOneLink =
    "a file with more than one link, not kelpo's own file";

struct OwnFile {
  OwnedFd fd;          // open for reading, blocking reads
  std::uint64_t size;  // when it was opened
};

// Opens `path` (named `what` in the failure's text: "the TLS key") as described above.
std::expected<OwnFile, OwnFileError> open_own_file(const std::filesystem::path& path,
                                                   std::string_view what);

// The whole content of `path`, opened so, of at most `max_bytes` (a larger file, or one that
// grows past it while read, is `too_large`).
std::expected<std::string, OwnFileError> read_own_file(const std::filesystem::path& path,
                                                       std::string_view what,
                                                       std::size_t max_bytes);

}  // namespace kelpo::core
