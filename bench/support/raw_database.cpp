#include "support/raw_database.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace kelpo::bench {

sqlite3* open_raw_database(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the raw database");
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL",
               nullptr, nullptr, nullptr);
  return db;
}

}  // namespace kelpo::bench
