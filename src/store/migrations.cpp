#include "store/migrations.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/fault.hpp"
#include "store/db/transaction.hpp"

namespace kelpo::store {

Checksum sha384(std::string_view bytes) {
  Checksum out{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha384(), nullptr) != 1 ||
      size != out.size()) {
    core::fault("SHA-384 digest failed");
  }
  return out;
}

Migration Migration::make(std::int64_t version, std::string description, std::string sql) {
  Checksum checksum = sha384(sql);
  return Migration{version, std::move(description), std::move(sql), checksum};
}

namespace migrations {

// Holds the writer's key for the migrations' own transactions, which run on the connection the
// opener hands them before the store exists.
class Runner {
 public:
  static db::Result<db::Transaction> begin(db::Connection& connection) {
    return db::Transaction::begin(connection, db::WriterKey{});
  }
};

namespace {

constexpr std::string_view kCreateLedger =
    "CREATE TABLE IF NOT EXISTS _migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ");";

StoreError fail(std::string text) { return StoreError(MigrateError{std::move(text)}); }

// A failure of the runner's own statements (ledger, transaction begin or commit).
StoreError runner_failed(const db::Error& error) {
  return fail("while executing migrations: " + error.text());
}

struct Applied {
  std::int64_t version = 0;
  std::vector<std::uint8_t> checksum;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("version", r.version);
    visit("checksum", r.checksum);
  }
};

StoreResult<void> apply(db::Connection& connection, const Migration& migration) {
  const auto started = std::chrono::steady_clock::now();
  // IMMEDIATE: a migration writes; taking the write lock up front avoids a deferred
  // transaction failing half way with SQLITE_BUSY when another opener is at work.
  auto tx = migrations::Runner::begin(connection);
  if (!tx) return std::unexpected(runner_failed(tx.error()));

  if (auto ran = connection.execute_batch(migration.sql); !ran) {
    return std::unexpected(fail("while executing migration " + std::to_string(migration.version) +
                                ": " + ran.error().text()));
  }
  auto recorded =
      connection
          .query(
              "INSERT INTO _migrations (version, description, success, checksum, execution_time)\n"
              "VALUES (?1, ?2, TRUE, ?3, -1)",
              migration.version, migration.description, db::Blob{migration.checksum})
          .execute();
  if (!recorded) return std::unexpected(runner_failed(recorded.error()));
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(runner_failed(committed.error()));
  }

  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  auto timed = connection
                   .query("UPDATE _migrations SET execution_time = ?1 WHERE version = ?2",
                          static_cast<std::int64_t>(elapsed), migration.version)
                   .execute();
  if (!timed) return std::unexpected(runner_failed(timed.error()));
  return {};
}

}  // namespace

StoreResult<void> run(db::Connection& connection, std::span<const Migration> list) {
  if (!std::is_sorted(list.begin(), list.end(), [](const Migration& a, const Migration& b) {
        return a.version < b.version;
      })) {
    core::fault("migrations out of version order");
  }
  if (auto created = connection.execute_batch(kCreateLedger); !created) {
    return std::unexpected(runner_failed(created.error()));
  }

  auto dirty =
      connection.query("SELECT version FROM _migrations WHERE NOT success ORDER BY version LIMIT 1")
          .fetch_optional_scalar<std::int64_t>();
  if (!dirty) return std::unexpected(runner_failed(dirty.error()));
  if (*dirty) {
    return std::unexpected(
        fail("migration " + std::to_string(**dirty) +
             " is partially applied; fix and remove row from `_migrations` table"));
  }

  auto applied = connection.query("SELECT version, checksum FROM _migrations ORDER BY version")
                     .fetch_all<Applied>();
  if (!applied) return std::unexpected(runner_failed(applied.error()));

  auto find = [&](std::int64_t version) -> const Migration* {
    auto it = std::lower_bound(list.begin(), list.end(), version,
                               [](const Migration& m, std::int64_t v) { return m.version < v; });
    return it != list.end() && it->version == version ? &*it : nullptr;
  };
  for (const Applied& a : *applied) {
    if (find(a.version) == nullptr) {
      return std::unexpected(
          fail("migration " + std::to_string(a.version) +
               " was previously applied but is missing in the resolved migrations"));
    }
  }

  for (const Migration& migration : list) {
    auto recorded = std::find_if(applied->begin(), applied->end(),
                                 [&](const Applied& a) { return a.version == migration.version; });
    if (recorded != applied->end()) {
      if (!std::equal(recorded->checksum.begin(), recorded->checksum.end(),
                      migration.checksum.begin(), migration.checksum.end())) {
        return std::unexpected(fail("migration " + std::to_string(migration.version) +
                                    " was previously applied but has been modified"));
      }
      continue;
    }
    if (auto done = apply(connection, migration); !done) return done;
  }
  return {};
}

StoreResult<std::int64_t> schema_version(db::Connection& connection) {
  auto has_ledger =
      connection
          .query("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = '_migrations'")
          .fetch_scalar<std::int64_t>();
  if (!has_ledger) return std::unexpected(std::move(has_ledger).error());
  if (*has_ledger == 0) return 0;
  auto version =
      connection.query("SELECT COALESCE(MAX(version), 0) FROM _migrations WHERE success = 1")
          .fetch_scalar<std::int64_t>();
  if (!version) return std::unexpected(std::move(version).error());
  return *version;
}

}  // namespace migrations
}  // namespace kelpo::store
