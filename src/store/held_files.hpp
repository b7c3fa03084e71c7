#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "store/store_error.hpp"

namespace kelpo::store {

// The database file and its folder as the store opened them, told apart from what their paths
// name now. SQLite keeps the files it opened, not their names: under a folder moved aside or
// deleted it goes on reading and writing files no one will find at the path again, and the
// next start there opens another database or makes an empty one. The store looks here before a
// group of writes begins and before and after it commits, so that it never acknowledges a write
// it cannot keep, and makes what it makes in its folder through the folder it holds, never by
// its path.
//
// Holds the folder's descriptor for its life. Any thread; never blocks on anything but the two
// stat calls of `in_place`.
class HeldFiles {
 public:
  // Holds the folder of `database` and notes which file `database` names; both must exist.
  static StoreResult<std::shared_ptr<const HeldFiles>> hold(const std::filesystem::path& database);

  ~HeldFiles();
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // Whether the folder and the file at their paths are still the ones held (the same device and
  // inode); false once either path names nothing, or something else.
  bool in_place() const;
  // Makes the folder `name` in the held folder unless it is there, mode 0700. Under a folder
  // moved aside it lands there, beside the database; under a deleted one it fails.
  StoreResult<void> make_folder(const std::filesystem::path& name) const;

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
  };
  HeldFiles(std::filesystem::path database, int folder, Identity folder_identity,
            Identity file_identity)
      : database_(std::move(database)),
        folder_(folder),
        folder_identity_(folder_identity),
        file_identity_(file_identity) {}

  std::filesystem::path database_;
  int folder_;
  Identity folder_identity_;
  Identity file_identity_;
};

}  // namespace kelpo::store
