#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "store/db.hpp"
#include "store/migrations.hpp"
#include "store/pool.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// A start-up upgrade: runs at every open after the migrations, inside the open's one upgrade
// transaction, and must find on its own that it has nothing left to do. It runs only when
// the migrations reach `needs_version`, the schema version whose tables it uses (a store
// opened on a shorter list of migrations, as in tests, has no such tables).
struct StartupUpgrade {
  std::int64_t needs_version = 0;
  std::function<StoreResult<void>(db::Connection&)> run;
};

// The upgrades every open runs, in order.
std::vector<StartupUpgrade> default_startup_upgrades();

struct OpenOptions {
  db::PoolOptions pool;
  std::span<const Migration> migrations = embedded_migrations();
  std::vector<StartupUpgrade> upgrades = default_startup_upgrades();
};

// The handle on the hub's database: a shared pool of connections to one SQLite file.
// Copies are cheap and share the pool.
//
//   auto store = Store::open(dir / "kelpo.db");          // migrations and upgrades done
//   auto tx = store->begin();                            // BEGIN IMMEDIATE
//   KELPO_TRY(tx->query("UPDATE ...", a, b).execute());
//   KELPO_TRY(events::append(*tx, {...}));
//   KELPO_TRY(tx->commit());                             // dropped uncommitted: rolled back
class Store {
 public:
  // Opens (creating when missing) the file at `path` with WAL, synchronous NORMAL, foreign
  // keys ON and a 5 s busy timeout, at most 4 connections; runs the migrations and the
  // start-up upgrades. The store keeps the path.
  static StoreResult<Store> open(const std::filesystem::path& path);
  static StoreResult<Store> open(const std::filesystem::path& path, OpenOptions options);

  // Opens a store on the given settings (foreign keys ON and the 5 s busy timeout added);
  // the store has no path.
  static StoreResult<Store> open_with(db::ConnectOptions settings, std::uint32_t max_connections);
  static StoreResult<Store> open_with(db::ConnectOptions settings, OpenOptions options);

  // A write transaction (BEGIN IMMEDIATE) on a pooled connection it keeps until it ends.
  // Every change runs in one; a deferred transaction that reads and then writes would fail
  // at once with "database is locked" when another writer got in between.
  StoreResult<db::Transaction> begin() const;
  // A read-only snapshot (deferred BEGIN): several reads that must agree with each other.
  StoreResult<db::Transaction> begin_read() const;
  // A pooled connection for several statements outside a transaction.
  StoreResult<db::PooledConnection> acquire() const;

  // A single statement on the pool.
  template <class... Args>
  db::Query query(std::string_view sql, const Args&... args) const {
    return pool_.query(sql, args...);
  }

  const std::optional<std::filesystem::path>& path() const { return path_; }
  const db::Pool& pool() const { return pool_; }

 private:
  explicit Store(db::Pool pool) : pool_(std::move(pool)) {}

  db::Pool pool_;
  std::optional<std::filesystem::path> path_;
};

}  // namespace kelpo::store
