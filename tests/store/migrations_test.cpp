#include "store/migrations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "store/wal_file.hpp"

namespace kelpo::store {
namespace {

using testing::TempDir;

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

class MigrationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Connection::open(testing::wal_file(dir_ / "m.db"));
    ASSERT_TRUE(opened) << opened.error().text();
    conn_ = std::move(*opened);
  }

  std::vector<migrations::LedgerRow> ledger() {
    return conn_->query(migrations::kLedgerList).fetch_all<migrations::LedgerRow>().value();
  }
  bool has_table(std::string_view name) {
    return conn_
               ->query("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                       name)
               .fetch_scalar<std::int64_t>()
               .value() == 1;
  }
  std::string run_error(std::span<const Migration> list) {
    auto result = migrations::run(*conn_, list);
    if (result) return "no error";
    EXPECT_EQ(result.error().kind(), StoreError::Kind::Migrate);
    return result.error().text();
  }

  TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
  const std::vector<Migration> two_ = {
      Migration::make(1, "create a", "CREATE TABLE a (x INTEGER);\n"),
      Migration::make(2, "create b", "-- the second table\nCREATE TABLE b (y TEXT);\n"),
  };
};

TEST_F(MigrationsTest, FreshDatabaseGetsEveryMigrationOnceWithItsLedgerRow) {
  EXPECT_EQ(migrations::schema_version(*conn_).value(), 0);
  ASSERT_TRUE(migrations::run(*conn_, two_));
  auto rows = ledger();
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].version, two_[i].version);
    EXPECT_EQ(rows[i].description, two_[i].description);
    EXPECT_TRUE(rows[i].success);
    EXPECT_EQ(hex(rows[i].checksum), hex(two_[i].checksum));
    EXPECT_GE(rows[i].execution_time, 0);
    EXPECT_FALSE(rows[i].installed_on.empty());
  }
  EXPECT_TRUE(has_table("a"));
  EXPECT_TRUE(has_table("b"));
  EXPECT_EQ(migrations::schema_version(*conn_).value(), 2);

  // A second run applies nothing (the CREATE TABLEs would fail if they ran again).
  ASSERT_TRUE(migrations::run(*conn_, two_));
  EXPECT_EQ(ledger().size(), 2u);

  // A later release adds version 3: only 3 runs.
  auto three = two_;
  three.push_back(Migration::make(3, "create c", "CREATE TABLE c (z BLOB);"));
  ASSERT_TRUE(migrations::run(*conn_, three));
  EXPECT_EQ(ledger().size(), 3u);
  EXPECT_TRUE(has_table("c"));
}

TEST_F(MigrationsTest, LedgerHasTheDeclaredColumns) {
  ASSERT_TRUE(migrations::run(*conn_, two_));
  auto columns = conn_
                     ->query(
                         "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || pk "
                         "FROM pragma_table_info('_migrations') ORDER BY cid")
                     .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
                     .value();
  EXPECT_EQ(columns, (std::vector<std::string>{"version BIGINT 0 1", "description TEXT 1 0",
                                               "installed_on TIMESTAMP 1 0", "success BOOLEAN 1 0",
                                               "checksum BLOB 1 0", "execution_time BIGINT 1 0"}));
}

TEST_F(MigrationsTest, RefusesLedgersThatDoNotMatchTheProgram) {
  struct Case {
    const char* name;
    const char* tamper;
    const char* expected;
  };
  const Case cases[] = {
      {"modified checksum", "UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 1",
       "migration 1 was previously applied but has been modified"},
      {"unknown version",
       "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
       "VALUES (35, 'future', TRUE, zeroblob(48), 1)",
       "migration 35 was previously applied but is missing in the resolved migrations"},
      {"half applied",
       "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
       "VALUES (7, 'x', FALSE, zeroblob(48), 1), (5, 'y', FALSE, zeroblob(48), 1)",
       "migration 5 is partially applied; fix and remove row from `_migrations` table"},
  };
  auto three = two_;
  three.push_back(Migration::make(3, "create c", "CREATE TABLE c (z BLOB);"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        conn_->execute_batch("DROP TABLE IF EXISTS a; DROP TABLE IF EXISTS b; "
                             "DROP TABLE IF EXISTS _migrations;"));
    ASSERT_TRUE(migrations::run(*conn_, two_));
    ASSERT_TRUE(conn_->execute_batch(c.tamper));
    EXPECT_EQ(run_error(three), c.expected);
    EXPECT_FALSE(has_table("c"));  // nothing ran
  }
}

TEST_F(MigrationsTest, FailedMigrationLeavesEarlierOnesAndRunsAgainNextTime) {
  std::vector<Migration> broken = {
      two_[0],
      Migration::make(2, "create b", "CREATE TABLE b (y TEXT);\nINSERT INTO nowhere VALUES (1);\n"),
      Migration::make(3, "create c", "CREATE TABLE c (z BLOB);"),
  };
  EXPECT_EQ(run_error(broken),
            "while executing migration 2: error returned from database: (code: 1) no such table: "
            "nowhere");
  auto rows = ledger();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].version, 1);
  EXPECT_TRUE(has_table("a"));
  EXPECT_FALSE(has_table("b"));  // the failed migration's first statement was rolled back
  EXPECT_FALSE(has_table("c"));

  broken[1] = two_[1];
  ASSERT_TRUE(migrations::run(*conn_, broken));
  EXPECT_EQ(ledger().size(), 3u);
  EXPECT_TRUE(has_table("b"));
}

TEST(Checksums, AreSha384OfTheExactBytes) {
  EXPECT_EQ(
      hex(sha384("abc")),
      "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
      "34c825a7");
  EXPECT_NE(hex(sha384("CREATE TABLE a (x INTEGER);\n")),
            hex(sha384("CREATE TABLE a (x INTEGER);\r\n")));
}

TEST(EmbeddedMigrations, RunOneToNWithBuildTimeChecksumsOfTheirFiles) {
  auto list = embedded_migrations();
  ASSERT_FALSE(list.empty());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].description);
    EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(hex(list[i].checksum), hex(sha384(list[i].sql)));
    EXPECT_EQ(list[i].description.find('_'), std::string::npos);
    EXPECT_EQ(list[i].sql.find('\r'), std::string::npos);  // files keep LF line ends
  }
  EXPECT_EQ(list[0].description, "init");
  EXPECT_NE(list[0].sql.find("-- Key/value settings (JSON values), e.g. inventory.deduct_on.\n"),
            std::string::npos);
  EXPECT_NE(
      list[0].sql.find(
          "-- Append-only event log: the sync cursor for terminals (WS resume), plugin\n"
          "-- delivery and audit. Written in the same transaction as the change it describes.\n"),
      std::string::npos);
}

TEST(EmbeddedMigrations, FreshFileGetsTheWholeSchema) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  auto conn = store->acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(migrations::schema_version(*conn).value(),
            static_cast<std::int64_t>(embedded_migrations().size()));
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM _migrations WHERE success")
                .fetch_scalar<std::int64_t>()
                .value(),
            static_cast<std::int64_t>(embedded_migrations().size()));
  for (const char* name : {"setting", "event", "orders_sold"}) {
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM sqlite_schema WHERE name = ?1", name)
                  .fetch_scalar<std::int64_t>()
                  .value(),
              1)
        << name;
  }
  // Events are read by their sequence alone: no index of them by entity is kept up.
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'event_entity'")
                .fetch_scalar<std::int64_t>()
                .value(),
            0);
}

}  // namespace
}  // namespace kelpo::store
