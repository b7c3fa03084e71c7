#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace kelpo::hub {

// Writes the whole file through a temporary file in the same folder and a rename, so readers
// never see half a file. The file is created with `mode` (0600 for secrets) and never wider.
// Only a regular file of one link is replaced: a symbolic link, a hard link (a file with more
// than one link), a FIFO or a folder at `path` is refused with its reason and left as it is.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       const std::string& content, mode_t mode);

}  // namespace kelpo::hub
