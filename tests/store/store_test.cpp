#include "store/store.hpp"
#include "store/open_options.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "store/direct_rows.hpp"
#include "store/own_statements.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::string pragma(db::Connection& conn, const std::string& name) {
  auto value =
      conn.query("PRAGMA " + name).fetch_one([](const db::Row& row) -> db::Result<std::string> {
        auto text = row.get_at<std::optional<std::string>>(0);
        if (text) return text->value_or("");
        auto number = row.get_at<std::int64_t>(0);
        if (!number) return std::unexpected(number.error());
        return std::to_string(*number);
      });
  return value ? *value : "error: " + value.error().text();
}

TEST(StoreOpen, CreatesTheFileAndSetsEveryConnection) {
  TempDir dir;
  const auto path = dir / "kelpo.db";
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_TRUE(std::filesystem::exists(path));
  ASSERT_TRUE(store->path());
  EXPECT_EQ(*store->path(), path);

  // Two connections at once: the second is opened fresh and has the same settings.
  // The writer too: none of them copies the log back by itself.
  auto first = store->acquire();
  auto second = store->acquire();
  auto writer = store->begin();
  ASSERT_TRUE(first && second && writer);
  for (db::Connection* conn :
       {&first->connection(), &second->connection(), &writer->connection()}) {
    EXPECT_EQ(pragma(*conn, "journal_mode"), "wal");
    EXPECT_EQ(pragma(*conn, "foreign_keys"), "1");
    EXPECT_EQ(pragma(*conn, "busy_timeout"), "5000");
    EXPECT_EQ(pragma(*conn, "wal_autocheckpoint"), "0");
    EXPECT_EQ(pragma(*conn, "journal_size_limit"), std::to_string(16 * 1024 * 1024));
  }
  // The writer syncs every commit (FULL: an acknowledged write survives a power cut); the
  // readers, which write nothing, stay NORMAL.
  EXPECT_EQ(pragma(first->connection(), "synchronous"), "1");
  EXPECT_EQ(pragma(second->connection(), "synchronous"), "1");
  EXPECT_EQ(pragma(writer->connection(), "synchronous"), "2");
  // The readers keep a bounded page cache (in KiB, hence negative); the writer SQLite's default.
  EXPECT_EQ(pragma(first->connection(), "cache_size"), "-512");
  EXPECT_EQ(pragma(second->connection(), "cache_size"), "-512");
  EXPECT_EQ(pragma(writer->connection(), "cache_size"), "-2000");
  // The writer keeps its savepoints' journals in memory; the readers write none.
  EXPECT_EQ(pragma(first->connection(), "temp_store"), "0");
  EXPECT_EQ(pragma(writer->connection(), "temp_store"), "2");
}

// A connection opened query_only writes nothing: an autocommit statement, a write
// transaction's BEGIN IMMEDIATE and a VACUUM INTO are refused there with SQLITE_READONLY, while
// it still reads, snapshots included, what the writer wrote.
TEST(StoreReaders, AQueryOnlyConnectionRefusesEveryWrite) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  {
    auto tx = store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(tx->connection().execute_batch("CREATE TABLE probe (v INTEGER)"));
    ASSERT_TRUE(tx->commit());
  }
  db::ConnectOptions options = store->pool().connect_options();
  options.query_only = true;
  options.refuse_control = false;  // query_only's own refusals, not the authorizer's
  auto reader = db::Connection::open(options);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(pragma(**reader, "query_only"), "1");
  const std::string copy = (dir / "copy.db").string();
  struct Case {
    const char* what;
    std::string sql;
  };
  const Case cases[] = {
      {"an insert", "INSERT INTO probe (v) VALUES (1)"},
      {"a write transaction", "BEGIN IMMEDIATE"},
      {"a copy of the file", "VACUUM INTO '" + copy + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ran = (*reader)->execute_batch(c.sql);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().sqlite_primary_code(), SQLITE_READONLY) << ran.error().text();
    EXPECT_TRUE((*reader)->in_autocommit());
  }
  // A refused copy may leave the empty file it opened, never a copy.
  EXPECT_TRUE(!std::filesystem::exists(copy) || std::filesystem::file_size(copy) == 0);
  std::filesystem::remove(copy);
  {
    auto snapshot = db::Transaction::begin_deferred(**reader);
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    EXPECT_EQ(snapshot->query("SELECT COUNT(*) FROM probe").fetch_scalar<std::int64_t>().value(),
              0);
  }
  auto tx = store->begin();
  ASSERT_TRUE(tx) << tx.error().text();
  ASSERT_TRUE(tx->query("INSERT INTO probe (v) VALUES (2)").execute());
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ((*reader)->query("SELECT COUNT(*) FROM probe").fetch_scalar<std::int64_t>().value(), 1);
  // A backup's copy runs on a connection of its own, which may write its file.
  auto copier = store->connect_apart();
  ASSERT_TRUE(copier) << copier.error().text();
  ASSERT_TRUE((*copier)->execute_batch("VACUUM INTO '" + copy + "'"));
  EXPECT_GT(std::filesystem::file_size(copy), 0u);
}

// The store's own read connections are opened that way: a write typed on one by mistake, as a
// single statement or inside a snapshot, is refused instead of landing beside the writer, as a
// program fault rather than the disk's, and the writer alone writes.
TEST(StoreReaders, ThePoolsReadConnectionsRefuseWrites) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  testing::exec(*store, "CREATE TABLE probe (v INTEGER)");
  {
    auto reader = store->acquire();
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(pragma(reader->connection(), "query_only"), "1");
    // Refused even as the connection's own statements, which no authorizer stops.
    const testing::OwnStatements own(reader->connection());
    for (const char* sql : {"INSERT INTO probe (v) VALUES (1)", "BEGIN IMMEDIATE"}) {
      SCOPED_TRACE(sql);
      auto ran = reader->connection().execute_batch(sql);
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().sqlite_primary_code(), SQLITE_READONLY) << ran.error().text();
    }
  }
  auto single = store->query("INSERT INTO probe (v) VALUES (2)").execute();
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().kind(), db::Error::Kind::WriteOnReader) << single.error().text();
  EXPECT_EQ(StoreError(single.error()).storage_fault(), std::nullopt);
  {
    auto snapshot = store->begin_read();
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    auto inside = snapshot->query("INSERT INTO probe (v) VALUES (3)").execute();
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().kind(), db::Error::Kind::WriteOnReader) << inside.error().text();
  }
  auto writer = store->begin();
  ASSERT_TRUE(writer) << writer.error().text();
  EXPECT_EQ(pragma(writer->connection(), "query_only"), "0");
  ASSERT_TRUE(writer->query("INSERT INTO probe (v) VALUES (4)").execute());
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(store->query("SELECT group_concat(v) FROM probe").fetch_scalar<std::string>().value(),
            "4");
}

// SQLite's temporary files have no name left once opened; a descriptor still points at one.
int open_temporary_files() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.find("etilqs_") != std::string::npos) ++count;
  }
  return count;
}

// The connections a request's handler reaches read what a pragma says of the connection or the
// file, and run the checks, but set none and run none that acts: a value given, a checkpoint,
// an optimisation, a pragma unknown to the list, in any case of letters.
TEST(StoreReaders, AHandlersConnectionsReadPragmasAndSetNone) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  const struct {
    const char* sql;
    bool runs;
  } cases[] = {
      {"PRAGMA page_size", true},           {"PRAGMA main.page_count", true},
      {"pragma Cache_Size", true},          {"PRAGMA integrity_check", true},
      {"PRAGMA quick_check(1)", true},      {"PRAGMA foreign_key_check(setting)", true},
      {"PRAGMA table_info(setting)", true}, {"PRAGMA query_only = 0", false},
      {"PRAGMA cache_size = 100", false},   {"PRAGMA foreign_keys(0)", false},
      {"PRAGMA wal_checkpoint", false},     {"PRAGMA wal_checkpoint(TRUNCATE)", false},
      {"PRAGMA optimize", false},           {"PRAGMA shrink_memory", false},
      {"PRAGMA user_version = 7", false},
  };
  auto reader = store->acquire();
  auto writer = store->begin();
  ASSERT_TRUE(reader && writer);
  for (db::Connection* conn : {&reader->connection(), &writer->connection()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      auto ran = conn->query(std::string(c.sql)).fetch_all([](const db::Row&) {
        return db::Result<int>(0);
      });
      EXPECT_EQ(ran.has_value(), c.runs) << (ran ? "" : ran.error().text());
      if (!c.runs) {
        EXPECT_EQ(ran.error().sqlite_primary_code(), SQLITE_AUTH);
      }
    }
    EXPECT_EQ(pragma(*conn, "foreign_keys"), "1");
  }
  EXPECT_EQ(pragma(reader->connection(), "query_only"), "1");
}

// A write is a savepoint of its group's transaction, journalling the earlier contents of
// every page it changes: a request's worth of pages goes to no temporary file.
TEST(StoreWriter, AWritesSavepointJournalsItsPagesInMemory) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  {
    auto tx = store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    auto filled = tx->connection().execute_batch(
        "CREATE TABLE blob (data BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 160)"
        " INSERT INTO blob (data) SELECT zeroblob(1000) FROM n");
    ASSERT_TRUE(filled) << filled.error().text();
    ASSERT_TRUE(tx->commit());
  }
  const int before = open_temporary_files();
  auto tx = store->begin();
  ASSERT_TRUE(tx) << tx.error().text();
  // Some 40 pages, 160 KiB of journal: past the 64 KiB SQLite keeps in memory by default.
  auto rewritten = tx->query("UPDATE blob SET data = randomblob(1000)").execute();
  ASSERT_TRUE(rewritten) << rewritten.error().text();
  EXPECT_EQ(open_temporary_files(), before);
  ASSERT_TRUE(tx->commit());
}

TEST(StoreOpen, FailsWithTheDatabaseKindOnFilesItCannotUse) {
  TempDir dir;
  auto missing = Store::open(dir / "no-such-folder" / "kelpo.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), StoreError::Kind::Database);
  EXPECT_EQ(missing.error().text(),
            "error returned from database: (code: 14) unable to open database file");

  const auto junk = dir / "junk.db";
  std::ofstream(junk) << std::string(4096, 'x');
  auto not_a_database = Store::open(junk);
  ASSERT_FALSE(not_a_database);
  EXPECT_EQ(not_a_database.error().kind(), StoreError::Kind::Database);
  EXPECT_EQ(not_a_database.error().text(),
            "error returned from database: (code: 26) file is not a database");
}

TEST(StoreOpen, SecondOpenRunsNoMigrationAgain) {
  TempDir dir;
  auto ledger = [](const Store& store) {
    return store.query("SELECT group_concat(version || ':' || execution_time) FROM _migrations")
        .fetch_scalar<std::string>()
        .value();
  };
  std::string before;
  {
    auto store = Store::open(dir / "kelpo.db");
    ASSERT_TRUE(store);
    before = ledger(*store);
  }
  auto again = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(ledger(*again), before);
}

TEST(StoreOpen, MigrationFailureIsTheMigrateKind) {
  TempDir dir;
  OpenOptions options;
  const std::vector<Migration> bad = {Migration::make(1, "init", "CREATE TABLE oops (;")};
  options.migrations = bad;
  auto store = Store::open(dir / "kelpo.db", options);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Migrate);
  EXPECT_EQ(
      store.error().text().rfind("while executing migration 1: error returned from database: ", 0),
      0u)
      << store.error().text();
}

TEST(StoreOpen, OpenWithHasNoPathAndHonoursTheMaximum) {
  TempDir dir;
  db::ConnectOptions settings;
  settings.path = dir / "kelpo.db";
  settings.create_if_missing = true;
  settings.journal_mode = db::JournalMode::Wal;
  auto store = Store::open_with(settings, 2);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_FALSE(store->path());
  auto conn = store->acquire();
  EXPECT_EQ(pragma(*conn, "foreign_keys"), "1");
  EXPECT_EQ(pragma(*conn, "busy_timeout"), "5000");
}

// The start-up upgrades run in one transaction: when one fails, what the earlier ones
// wrote is rolled back with it, and the next open starts again from a clean state.
TEST(StoreOpen, StartupUpgradesAreAllOrNothing) {
  TempDir dir;
  const auto path = dir / "kelpo.db";
  StartupStep write_setting{
      "write setting", 0, [](db::WriteTransaction& conn) -> StoreResult<void> {
        auto done = conn.query(
                            "INSERT INTO setting (key, value) VALUES ('upgraded', 'true') "
                            "ON CONFLICT (key) DO NOTHING")
                        .execute();
        if (!done) return std::unexpected(done.error());
        return {};
      }};
  StartupStep fail{"fail", 0, [](db::WriteTransaction& conn) -> StoreResult<void> {
                     auto done = conn.query("INSERT INTO no_such_table VALUES (1)").execute();
                     if (!done) return std::unexpected(done.error());
                     return {};
                   }};
  OpenOptions failing;
  failing.steps = {write_setting, fail};
  auto broken = Store::open(path, failing);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(),
            "error returned from database: (code: 1) no such table: no_such_table");

  OpenOptions plain;
  plain.steps = {};
  auto store = Store::open(path, plain);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(store->query("SELECT COUNT(*) FROM setting").fetch_scalar<std::int64_t>().value(), 0);

  OpenOptions working;
  working.steps = {write_setting};
  auto upgraded = Store::open(path, working);
  ASSERT_TRUE(upgraded) << upgraded.error().text();
  EXPECT_EQ(upgraded->query("SELECT value FROM setting WHERE key = 'upgraded'")
                .fetch_scalar<std::string>()
                .value(),
            "true");

  // An upgrade that needs a later schema than the migrations reach is not run.
  OpenOptions ahead;
  ahead.steps = {StartupStep{"ahead", embedded_migrations().back().version + 1, fail.run}};
  EXPECT_TRUE(Store::open(path, ahead));
}

// Reads and writes wait on different connections: with every read connection held a write
// still begins, and with the writer held a read still runs; a second writer waits for the first
// and, when none frees up in time, times out.
TEST(StoreBegin, TimesOutWhenNoConnectionFreesUp) {
  TempDir dir;
  OpenOptions options;
  options.pool.acquire_timeout = 30ms;
  auto store = Store::open(dir / "kelpo.db", options);
  ASSERT_TRUE(store);
  std::vector<db::Transaction> held;
  for (std::uint32_t i = 0; i < Store::kReadConnections; ++i) {
    // Deferred snapshots, so that all of them can be open at once.
    auto tx = store->begin_read();
    ASSERT_TRUE(tx) << tx.error().text();
    held.push_back(std::move(*tx));
  }
  auto one_read_too_many = store->begin_read();
  ASSERT_FALSE(one_read_too_many);
  EXPECT_EQ(one_read_too_many.error().text(),
            "pool timed out while waiting for an open connection");

  auto writer = store->begin();
  ASSERT_TRUE(writer) << writer.error().text();
  held.pop_back();
  auto read_beside_writer = store->begin_read();
  EXPECT_TRUE(read_beside_writer) << read_beside_writer.error().text();

  auto second_writer = store->begin();
  ASSERT_FALSE(second_writer);
  EXPECT_EQ(second_writer.error().kind(), StoreError::Kind::Database);
  EXPECT_EQ(second_writer.error().text(), "pool timed out while waiting for an open connection");
}

// Listeners hear of a committed write transaction that appended to the event log, once per
// commit, and of nothing else.
TEST(StoreEvents, ListenersHearOnlyCommitsThatAppendedEvents) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store);
  std::atomic<int> heard = 0;
  store->on_events_committed([&] { ++heard; });
  const std::string append =
      "INSERT INTO event (id, type, entity, entity_id, payload, created_at)"
      " VALUES (hex(randomblob(16)), 'staff.updated', 'staff', 's', '{}', 0)";
  const std::string other = "INSERT INTO setting (key, value) VALUES (hex(randomblob(8)), '1')";
  struct Case {
    const char* name;
    std::vector<std::string> statements;
    bool commit;
    int heard_after;
  };
  const std::vector<Case> cases = {
      {"two events in one committed transaction", {append, append}, true, 1},
      {"a committed transaction without events", {other}, true, 1},
      {"events rolled back", {append}, false, 1},
      {"one event with another change", {other, append}, true, 2},
  };
  for (const auto& c : cases) {
    auto tx = store->begin();
    ASSERT_TRUE(tx) << c.name;
    for (const auto& sql : c.statements) {
      auto done = tx->query(sql).execute();
      ASSERT_TRUE(done) << c.name << ": " << done.error().text();
    }
    if (c.commit) {
      ASSERT_TRUE(tx->commit()) << c.name;
    } else {
      tx->rollback();
    }
    EXPECT_EQ(heard.load(), c.heard_after) << c.name;
  }
}

TEST(StoreErrors, TextForms) {
  EXPECT_EQ(StoreError(db::Error::sqlite(5, "database is locked")).text(),
            "error returned from database: (code: 5) database is locked");
  EXPECT_EQ(
      StoreError(MigrateError{"migration 6 was previously applied but has been modified"}).text(),
      "migration 6 was previously applied but has been modified");
  EXPECT_EQ(StoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "No such file or directory");
  EXPECT_EQ(StoreError::json("setting", "expected value at line 1 column 1").text(),
            "invalid JSON in setting: expected value at line 1 column 1");
  EXPECT_EQ(StoreError::json("event payload", "x").kind(), StoreError::Kind::Json);
  EXPECT_EQ(StoreError(db::Error::row_not_found()).kind(), StoreError::Kind::Database);
}

}  // namespace
}  // namespace kelpo::store
