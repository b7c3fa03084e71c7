#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::hub {

// The data folder is its owner's alone: the PIN hashes in the database, the TLS key and the
// local token would let any other account on the machine guess PINs or act as the hub. New
// entries get their modes from the process umask (077, set once by `main`); these calls narrow
// what an older build, a hand copy or a restore left wider. Any thread; no shared state.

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
// or the path does not exist. Touches only the mode, never the content. Fails with a text naming
// the path when it cannot be read or changed (another owner, say).
std::expected<std::optional<mode_t>, std::string> narrow_mode(const std::filesystem::path& path,
                                                              mode_t mode);

// Narrows the data folder to 0700 and each file the hub keeps in it (kelpo.db with its -wal
// and -shm, hub-key.pem, hub-cert.pem, local-token, replay-key) to 0600, logging one warning per
// narrowed entry with its path and old mode. Call it before the database opens: SQLite gives a new
// -wal or -shm the database file's mode, whatever the umask. Stops at the first entry it cannot
// narrow; the hub must not run with a secret it cannot protect.
std::expected<std::vector<Narrowed>, std::string> narrow_data_dir(
    const std::filesystem::path& data_dir);

// Narrows a folder the app keeps for itself (a terminal's data folder with `device.json` and
// the relay's files, the folder of the device key) to 0700 and every regular file directly in
// it to 0600, logging one warning per narrowed entry as `narrow_data_dir` does. Subfolders and
// symbolic links are left as they are: what a link points at is not the app's to narrow. A
// missing folder is left alone. Stops at the first entry it cannot narrow.
std::expected<std::vector<Narrowed>, std::string> narrow_app_folder(
    const std::filesystem::path& folder);

}  // namespace kelpo::hub
