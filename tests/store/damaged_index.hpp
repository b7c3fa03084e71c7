#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"
#include "store/db/query.hpp"

namespace kelpo::store::testing {

// A connection that reads `file` as it is on disk (immutable: no log, no lock, nothing written).
inline db::Result<std::unique_ptr<db::Connection>> open_as_it_is(
    const std::filesystem::path& file) {
  db::ConnectOptions options;
  options.path = file;
  options.immutable = true;
  return db::Connection::open(options);
}

// The rowid of the row of `table` whose `column` is `key`, read from the file as it is; the
// comparison goes past every index, so this works on a damaged file too.
inline std::int64_t rowid_in_file(const std::filesystem::path& file, std::string_view table,
                                  std::string_view column, std::string_view key) {
  auto opened = open_as_it_is(file);
  if (!opened) ADD_FAILURE() << opened.error().message();
  if (!opened) return -1;
  const std::string sql =
      "SELECT rowid FROM " + std::string(table) + " WHERE " + std::string(column) + " || '' = ?1";
  auto row = (*opened)->query(sql, key).fetch_scalar<std::int64_t>();
  if (!row) ADD_FAILURE() << row.error().message();
  return row.value_or(-1);
}

// Damages one page of a database file the way a failing disk might: the entry `key` of the
// index `index` gets its last byte one higher, inside that index's own page. The file still
// opens, its schema and every table read as before (the entry stays in order when `key` sorts
// last), so only a full integrity check learns that the row's index entry is gone. `index` must
// fit on its root page, as the indexes of a small test database do.
inline void damage_index_entry(const std::filesystem::path& file, std::string_view index,
                               std::string_view key) {
  std::int64_t page_size = 0, root = 0;
  {
    auto opened = open_as_it_is(file);
    ASSERT_TRUE(opened) << opened.error().message();
    page_size = (*opened)->query("PRAGMA page_size").fetch_scalar<std::int64_t>().value();
    root = (*opened)
               ->query("SELECT rootpage FROM sqlite_schema WHERE name = ?1", index)
               .fetch_scalar<std::int64_t>()
               .value();
  }
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto page_start = static_cast<std::size_t>((root - 1) * page_size);
  const auto page_end = page_start + static_cast<std::size_t>(page_size);
  ASSERT_LE(page_end, bytes.size()) << index;
  const auto at = bytes.find(key, page_start);
  ASSERT_LT(at, page_end) << key << " is not on the root page of " << index;
  ++bytes[at + key.size() - 1];
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kelpo::store::testing
