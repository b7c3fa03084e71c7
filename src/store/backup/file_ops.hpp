#pragma once

// The few file-system steps that backups and restores need beyond std::filesystem: private
// files created exclusively, flushes of a file and of its folder, and a rename that never
// replaces. Each failure is the file error of StoreError with the system's text. Any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "store/store_error.hpp"

namespace kelpo::store::files {

// Creates `path` empty with mode 0600 (whatever the umask); fails when it exists.
StoreResult<void> create_private(const std::filesystem::path& path);

// A file made by create_private_held: its descriptor stays open with an exclusive lock (flock)
// until the object goes, so `held_by_someone` tells others that its maker is still at work; the
// kernel lets the lock go when the maker's process ends, however it ends.
class HeldFile {
 public:
  explicit HeldFile(int fd) : fd_(fd) {}
  HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldFile& operator=(HeldFile&&) = delete;
  ~HeldFile();

 private:
  int fd_;
};

// Creates `path` as create_private does and holds it.
StoreResult<HeldFile> create_private_held(const std::filesystem::path& path);

// Whether a live HeldFile (of this process or another) holds the file at `path`. A file that
// is gone, or that cannot be opened, is held by nobody.
bool held_by_someone(const std::filesystem::path& path);

// Flushes the file's bytes, then the folder entry that names it, to the disk.
StoreResult<void> flush(const std::filesystem::path& path);
StoreResult<void> flush_folder(const std::filesystem::path& folder);

// Renames `from` to `to`; fails (File exists) rather than replace a file already there.
StoreResult<void> rename_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);
// Renames `from` to `to`, replacing `to` when it exists.
StoreResult<void> rename_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Copies the regular file at `from` into the new private file `to` (0600, created
// exclusively) and flushes it. `from` is opened without following a final symlink and without
// blocking, and refused unless it is a regular file ("not a regular file"), so a FIFO, a
// device or a socket can neither hang nor feed the copy.
StoreResult<void> copy_regular(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether anything (a dangling symlink included) is at `path`.
bool exists(const std::filesystem::path& path);

// A name for a temporary file beside `target`: `target` + "." + 12 random hex digits + `suffix`.
std::filesystem::path temporary_beside(const std::filesystem::path& target,
                                       std::string_view suffix);

// A file name as UTF-8 text: bytes that do not form UTF-8 become U+FFFD.
std::string display_text(const std::string& bytes);

}  // namespace kelpo::store::files
