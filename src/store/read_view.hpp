#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "store/db/pool.hpp"
#include "store/db/query.hpp"
#include "store/db/transaction.hpp"
#include "store/storage_fault.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

class Store;

// A statement a view runs, checked where it is written: its text begins with SELECT or WITH
// (in any case, after white space), so a write handed to a view stops the build.
class ReadStatement {
 public:
  template <std::size_t N>
  consteval ReadStatement(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1) {
    // Not a constant expression: a statement that is no read does not compile.
    if (!reads(text_)) throw "a read view runs SELECT and WITH statements alone";
  }
  std::string_view text() const { return text_; }

 private:
  static consteval bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = text[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[i]) return false;
    }
    return true;
  }
  static consteval bool reads(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    return starts_with_word(text, "SELECT") || starts_with_word(text, "WITH");
  }

  std::string_view text_;
};

// What a request's handler sees of the store: its read connections, snapshots and single
// statements, and no write transaction. A handler writes through its request's unit of work
// (hub/api/unit_of_work.hpp), which the route frame commits; `Store::begin()` is for the frame,
// the idempotency layer and the background writers handed the store itself. A view is a pointer
// to the store: copied freely, valid while the store is.
class ReadView {
 public:
  // Any store reads as a view of itself.
  ReadView(const Store& store) : store_(&store) {}  // NOLINT(google-explicit-constructor)

  // The store's own, as Store declares them (read_view.cpp, so that a view's users need not
  // see the store's definition).
  StoreResult<db::Transaction> begin_read() const;
  StoreResult<db::PooledConnection> acquire() const;
  // A single read statement on a read connection, as Store::query runs it.
  template <class... Args>
  db::Query query(ReadStatement sql, const Args&... args) const {
    return pool().query(sql.text(), args...);
  }
  std::optional<StorageFault> storage_fault() const;
  const std::optional<std::filesystem::path>& path() const;
  const db::Pool& pool() const;

 private:
  const Store* store_;
};

}  // namespace kelpo::store
