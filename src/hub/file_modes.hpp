#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace kelpo::hub {

// The data folder is its owner's alone: the PIN hashes in the database, the TLS key and the
// local token would let any other account on the machine guess PINs or act as the hub. New
// entries get their modes from the process umask (077, set once by `main`); these calls narrow
// what an older build, a hand copy or a restore left wider. Any thread; no shared state. Linux
// only: a mode is changed through the entry's /proc/self/fd name.

inline constexpr const char* kDatabaseFile = "kelpo.db";
inline constexpr const char* kLocalTokenFile = "local-token";
inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// An entry whose mode was narrowed, and the permission bits it had before.
struct Narrowed {
  std::filesystem::path path;
  mode_t old_mode;
};

// Clears every permission bit of `path` outside `mode` (a 0644 file with 0600 becomes 0600, a
// 0400 one stays 0400). Returns the old bits when it changed them; none when nothing was wider
// or the path does not exist. Touches only the mode, never the content, and works through a
// descriptor of the entry itself: a symbolic link at `path` is refused, never followed, and so is
// a file with more than one link, whose other name may be outside the program's folders. Fails
// with a text naming the path when it cannot be read or changed (another owner, say).
std::expected<std::optional<mode_t>, std::string> narrow_mode(const std::filesystem::path& path,
                                                              mode_t mode);

// Narrows a folder the program keeps for itself and everything in it, at any depth: folders to
// 0700, every other entry to 0600, each warned about with its path and old mode; the folder
// first, then its entries in name order. Used for the hub's data folder (kelpo.db with its -wal
// and -shm, the TLS files, local-token, replay-key, the backups folder), a terminal's data folder
// (`device.json`, the relay's files), the device key's folder and the log folder. Call it for the
// data folder before the database opens: SQLite gives a new -wal or -shm the database file's
// mode, whatever the umask.
//
// The folder itself is taken as named, through a link if its owner made one (the path is the
// configuration's); nothing inside it is ever followed: a symbolic link, and a file with more
// than one link (a hard link), is left as it is and warned about, since what it points at, or
// the file's other name, is not the program's to narrow. A missing folder is left
// alone. Stops at the first entry it cannot narrow or list; the program must not run with a
// secret it cannot protect. The warnings go to `log`: the hub's logger, or the caller's own (a
// terminal's).
std::expected<std::vector<Narrowed>, std::string> narrow_private_folder(
    const std::filesystem::path& folder);
std::expected<std::vector<Narrowed>, std::string> narrow_private_folder(
    const std::filesystem::path& folder, std::shared_ptr<spdlog::logger> log);

}  // namespace kelpo::hub
