#pragma once

// Internal to the db layer: the prepared statements one Connection keeps.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace kelpo::store::db {

// The statements of one connection kept prepared, by SQL text, at most
// `Connection::kStatementCacheSize` of them; the least recently used free one is finalized first
// to make room. Each statement is either in use by one query or free. One thread uses it, as it
// does the connection.
class StatementCache {
 public:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
    std::uint64_t last_used = 0;
  };

  StatementCache() = default;
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached statement for `sql` when it exists and is free; marks it in use.
  sqlite3_stmt* take(std::string_view sql);

  // Whether `sql` may get a cache slot: not already cached (a second use while the first runs
  // is prepared apart) and, with the cache full, a free statement to evict.
  bool admit(std::string_view sql);

  // Keeps `stmt`, just prepared for `sql` after `admit` said yes, as in use.
  void insert(std::string_view sql, sqlite3_stmt* stmt);

  // Marks a statement taken from this cache free again, reset and without its bindings.
  void give_back(sqlite3_stmt* stmt);

  // Finalizes every statement kept.
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> by_sql_;
  std::unordered_map<sqlite3_stmt*, Entry*> by_stmt_;
  std::uint64_t clock_ = 0;
};

}  // namespace kelpo::store::db
