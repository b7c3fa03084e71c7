#pragma once

#include <filesystem>

#include "store/db/connection.hpp"

namespace kelpo::store::testing {

// A write-ahead-log database at `path`, made when missing, with foreign keys on: how the tests
// that open connections of their own (not through the store) open their file.
inline db::ConnectOptions wal_file(const std::filesystem::path& path) {
  db::ConnectOptions options;
  options.path = path;
  options.create_if_missing = true;
  options.journal_mode = db::JournalMode::Wal;
  options.foreign_keys = true;
  return options;
}

}  // namespace kelpo::store::testing
