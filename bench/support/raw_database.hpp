#pragma once

// The raw side of a write benchmark: the benchmark's database file opened straight through
// SQLite, with the journal, foreign-key and sync settings the hub's own connections use, so the
// two sides write under the same rules.

#include <filesystem>

struct sqlite3;

namespace kelpo::bench {

// Opens an existing database file for reading and writing; throws when it cannot. The caller
// closes it with sqlite3_close.
sqlite3* open_raw_database(const std::filesystem::path& file);

}  // namespace kelpo::bench
