#include "store/db/statement_cache.hpp"

#include <sqlite3.h>

#include "store/db/connection.hpp"

namespace kelpo::store::db {

sqlite3_stmt* StatementCache::take(std::string_view sql) {
  auto it = by_sql_.find(sql);
  if (it == by_sql_.end() || it->second.in_use) return nullptr;
  it->second.in_use = true;
  it->second.last_used = ++clock_;
  return it->second.stmt;
}

bool StatementCache::admit(std::string_view sql) {
  if (by_sql_.find(sql) != by_sql_.end()) return false;
  if (by_sql_.size() < Connection::kStatementCacheSize) return true;
  auto oldest = by_sql_.end();
  for (auto it = by_sql_.begin(); it != by_sql_.end(); ++it) {
    if (it->second.in_use) continue;
    if (oldest == by_sql_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
  }
  if (oldest == by_sql_.end()) return false;
  by_stmt_.erase(oldest->second.stmt);
  sqlite3_finalize(oldest->second.stmt);
  by_sql_.erase(oldest);
  return true;
}

void StatementCache::insert(std::string_view sql, sqlite3_stmt* stmt) {
  auto [it, added] = by_sql_.emplace(std::string(sql), Entry{stmt, true, ++clock_});
  by_stmt_.emplace(stmt, &it->second);
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  // Reset at once: a statement left mid-way would hold its read snapshot (and in WAL keep the
  // checkpointer from going past it) while it sits unused in the cache.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto it = by_stmt_.find(stmt);
  if (it != by_stmt_.end()) it->second->in_use = false;
}

void StatementCache::clear() {
  for (auto& [sql, entry] : by_sql_) sqlite3_finalize(entry.stmt);
  by_sql_.clear();
  by_stmt_.clear();
}

}  // namespace kelpo::store::db
