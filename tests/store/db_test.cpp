#include "store/db/transaction.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/fault.hpp"
#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using testing::TempDir;

db::ConnectOptions file_options(const std::filesystem::path& path) {
  db::ConnectOptions options;
  options.path = path;
  options.create_if_missing = true;
  options.journal_mode = db::JournalMode::Wal;
  options.synchronous = db::Synchronous::Normal;
  options.foreign_keys = true;
  options.busy_timeout = std::chrono::seconds(5);
  return options;
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Connection::open(file_options(dir_ / "test.db"));
    ASSERT_TRUE(opened) << opened.error().text();
    conn_ = std::move(*opened);
  }

  db::Connection& conn() { return *conn_; }

  TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
};

// The values below keep their storage class: INTEGER, REAL, TEXT, BLOB and NULL.
constexpr std::string_view kMixedRow =
    "SELECT 7 AS i, 1.5 AS r, 'x' AS s, x'00' AS b, NULL AS n, 2 AS two, -1 AS neg, 0 AS zero";

enum class Kind { Text, OptText, Integer, OptInteger, Flag, OptFlag };

// Reads one column as `kind` and renders the outcome, so cases compare as text.
std::string read_as(const db::Row& row, std::string_view column, Kind kind) {
  auto render = [](const auto& result, auto show) -> std::string {
    if (!result) return "error";
    return show(*result);
  };
  auto opt = [](auto show) {
    return [show](const auto& value) -> std::string { return value ? show(*value) : "absent"; };
  };
  auto text = [](const std::string& v) { return "text:" + v; };
  auto integer = [](std::int64_t v) { return "int:" + std::to_string(v); };
  auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
  switch (kind) {
    case Kind::Text:
      return render(row.get<std::string>(column), text);
    case Kind::OptText:
      return render(row.get<std::optional<std::string>>(column), opt(text));
    case Kind::Integer:
      return render(row.get<std::int64_t>(column), integer);
    case Kind::OptInteger:
      return render(row.get<std::optional<std::int64_t>>(column), opt(integer));
    case Kind::Flag:
      return render(row.get<bool>(column), flag);
    case Kind::OptFlag:
      return render(row.get<std::optional<bool>>(column), opt(flag));
  }
  return "unreachable";
}

TEST_F(DbTest, ColumnKindsAcceptOnlyTheirStorageClass) {
  struct Case {
    const char* column;
    Kind kind;
    const char* expected;
  };
  const Case cases[] = {
      {"s", Kind::Text, "text:x"},       {"n", Kind::Text, "text:"},
      {"i", Kind::Text, "error"},        {"r", Kind::Text, "error"},
      {"b", Kind::Text, "error"},        {"s", Kind::OptText, "text:x"},
      {"n", Kind::OptText, "absent"},    {"i", Kind::OptText, "error"},
      {"i", Kind::Integer, "int:7"},     {"n", Kind::Integer, "int:0"},
      {"r", Kind::Integer, "error"},     {"s", Kind::Integer, "error"},
      {"b", Kind::Integer, "error"},     {"i", Kind::OptInteger, "int:7"},
      {"n", Kind::OptInteger, "absent"}, {"r", Kind::OptInteger, "error"},
      {"two", Kind::Flag, "true"},       {"neg", Kind::Flag, "true"},
      {"zero", Kind::Flag, "false"},     {"n", Kind::Flag, "false"},
      {"r", Kind::Flag, "error"},        {"s", Kind::Flag, "error"},
      {"n", Kind::OptFlag, "absent"},    {"zero", Kind::OptFlag, "false"},
      {"two", Kind::OptFlag, "true"},    {"b", Kind::OptFlag, "error"},
  };
  auto rows = conn().query(kMixedRow).fetch_one([&](const db::Row& row) -> db::Result<bool> {
    for (const Case& c : cases) {
      EXPECT_EQ(read_as(row, c.column, c.kind), c.expected)
          << "column " << c.column << " kind " << static_cast<int>(c.kind);
    }
    return true;
  });
  ASSERT_TRUE(rows) << rows.error().text();
}

TEST_F(DbTest, DecodeAndLookupErrorsNameTheColumn) {
  auto texts = conn().query(kMixedRow).fetch_one([](const db::Row& row) -> db::Result<bool> {
    EXPECT_EQ(row.get<std::string>("i").error().text(),
              "error occurred while decoding column \"i\": mismatched types; expected TEXT, found "
              "INTEGER");
    EXPECT_EQ(row.get<std::int64_t>("r").error().text(),
              "error occurred while decoding column \"r\": mismatched types; expected INTEGER, "
              "found REAL");
    EXPECT_EQ(row.get<std::int64_t>("missing").error().text(), "no column found for name: missing");
    EXPECT_EQ(row.get<std::int64_t>("I").error().kind(), db::Error::Kind::ColumnNotFound);
    return true;
  });
  ASSERT_TRUE(texts) << texts.error().text();

  auto bad_utf8 = conn().query("SELECT CAST(x'ff' AS TEXT) AS name").fetch_scalar<std::string>();
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().kind(), db::Error::Kind::ColumnDecode);
}

struct Named {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> note;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("note", r.note);
  }
};

TEST_F(DbTest, RowRecordsReadByNameWhateverTheColumnOrder) {
  auto record = conn()
                    .query("SELECT 'extra' AS other, NULL AS note, 'Bar' AS name, 3 AS id")
                    .fetch_one<Named>();
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->id, 3);
  EXPECT_EQ(record->name, "Bar");
  EXPECT_FALSE(record->note);

  auto capital = conn().query("SELECT 3 AS id, 'Bar' AS Name, NULL AS note").fetch_one<Named>();
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().text(), "no column found for name: name");
}

TEST_F(DbTest, ListQueriesFailWholeAndMissingColumnsShowOnlyWithARow) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (id INTEGER, name TEXT)"));
  // No row: the missing column `note` is never looked at.
  auto none = conn().query("SELECT id, name FROM t").fetch_all<Named>();
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());

  ASSERT_TRUE(conn().execute_batch("INSERT INTO t VALUES (1, 'a')"));
  auto one = conn().query("SELECT id, name FROM t").fetch_all<Named>();
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), "no column found for name: note");

  // The second row's name is an INTEGER: the whole list fails.
  auto mixed = conn()
                   .query(
                       "SELECT column1 AS id, column2 AS name, NULL AS note "
                       "FROM (VALUES (1, 'a'), (2, 5), (3, 'c'))")
                   .fetch_all<Named>();
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().kind(), db::Error::Kind::ColumnDecode);
}

TEST_F(DbTest, ArgumentsBindToNumberedParametersInOrder) {
  auto pair = conn()
                  .query("SELECT ?2 AS id, ?1 AS name, ?3 AS note", "one", 2, std::optional<int>{})
                  .fetch_one<Named>();
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->id, 2);
  EXPECT_EQ(pair->name, "one");
  EXPECT_FALSE(pair->note);

  const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
  auto blob = conn().query("SELECT ?1", bytes).fetch_scalar<std::vector<std::uint8_t>>();
  EXPECT_EQ(blob.value(), bytes);
  EXPECT_EQ(
      conn().query("SELECT ?1 + ?2", true, std::int64_t{41}).fetch_scalar<std::int64_t>().value(),
      42);
  EXPECT_EQ(
      conn().query("SELECT typeof(?1)", std::string_view("x")).fetch_scalar<std::string>().value(),
      "text");

  // A statement run with the wrong number of arguments is the caller's bug.
  EXPECT_THROW((void)conn().query("SELECT ?1, ?2", 1), core::Fault);
}

TEST_F(DbTest, ExecuteCountsChangesAndSqliteErrorsCarryCodeAndMessage) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  EXPECT_EQ(conn().query("INSERT INTO t VALUES (?1, 1), (?2, 2)", "a", "b").execute().value(), 2u);
  EXPECT_EQ(
      conn().query("UPDATE t SET v = 9 WHERE v IS NOT NULL AND k = ?1", "a").execute().value(), 1u);
  EXPECT_EQ(conn().query("UPDATE t SET v = 9 WHERE k = ?1", "zz").execute().value(), 0u);

  auto duplicate = conn().query("INSERT INTO t VALUES (?1, 3)", "a").execute();
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is_constraint());
  EXPECT_EQ(duplicate.error().text(),
            "error returned from database: (code: 1555) UNIQUE constraint failed: t.k");

  auto syntax = conn().query("SELEC 1").execute();
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().text(),
            "error returned from database: (code: 1) near \"SELEC\": syntax error");

  auto none = conn().query("SELECT v FROM t WHERE k = 'zz'").fetch_scalar<std::int64_t>();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_FALSE(
      conn().query("SELECT v FROM t WHERE k = 'zz'").fetch_optional_scalar<std::int64_t>().value());
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (v INTEGER)"));
  {
    auto tx = db::Transaction::begin_deferred(conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->query("INSERT INTO t VALUES (1)").execute());
  }  // dropped: rolled back
  EXPECT_TRUE(conn().in_autocommit());
  EXPECT_EQ(conn().query("SELECT COUNT(*) FROM t").fetch_scalar<std::int64_t>().value(), 0);
  {
    auto tx = db::Transaction::begin_deferred(conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->query("INSERT INTO t VALUES (2)").execute());
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->active());
  }
  EXPECT_EQ(conn().query("SELECT SUM(v) FROM t").fetch_scalar<std::int64_t>().value(), 2);
}

// Why write transactions begin IMMEDIATE: in WAL mode a deferred transaction that has read
// and then wants to write, after another writer committed in between, fails at once with
// SQLITE_BUSY_SNAPSHOT; the busy timeout does not help.
TEST_F(DbTest, DeferredReadThenWriteFailsWhenAnotherWriterCommittedFirst) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (0);"));
  auto other = db::Connection::open(file_options(dir_ / "test.db"));
  ASSERT_TRUE(other);

  auto reader = db::Transaction::begin_deferred(conn());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->query("SELECT v FROM t").fetch_scalar<std::int64_t>());
  ASSERT_TRUE((*other)->query("UPDATE t SET v = v + 1").execute());
  auto write = reader->query("UPDATE t SET v = v + 1").execute();
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is_busy()) << write.error().text();
}

// Statements the connection holds prepared, and how many of them are part-way through a run.
struct Prepared {
  int total = 0;
  int running = 0;
  bool operator==(const Prepared&) const = default;
};
Prepared prepared(db::Connection& conn) {
  Prepared p;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    ++p.total;
    if (sqlite3_stmt_busy(s)) ++p.running;
  }
  return p;
}

std::ostream& operator<<(std::ostream& out, const Prepared& p) {
  return out << p.total << " prepared, " << p.running << " running";
}

// A text is prepared once per connection and reused; each use starts from a reset statement
// with its own arguments, even when the previous use stopped after its first row.
TEST_F(DbTest, StatementsArePreparedOncePerTextAndResetBetweenUses) {
  ASSERT_TRUE(
      conn().execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  const Prepared before = prepared(conn());
  constexpr std::string_view kAbove = "SELECT v FROM t WHERE v > ?1 ORDER BY v";
  const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases = {
      {0, 1}, {1, 2}, {2, 3}, {3, std::nullopt}, {0, 1}};
  for (const auto& [above, first] : cases) {
    // fetch_optional reads one row of several: the statement is reset as the call returns.
    auto got = conn().query(kAbove, above).fetch_optional_scalar<std::int64_t>();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, first) << "above " << above;
  }
  EXPECT_EQ(prepared(conn()), (Prepared{before.total + 1, 0}));
  EXPECT_EQ(conn().query("SELECT COUNT(*) FROM t").fetch_scalar<std::int64_t>().value(), 3);
  EXPECT_EQ(prepared(conn()), (Prepared{before.total + 2, 0}));
}

// A text used again while its first use is still running (a lookup inside a row loop) gets a
// statement of its own for that use; both read correctly and only one stays cached.
TEST_F(DbTest, ATextRunningTwiceAtOnceGetsASecondStatement) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2);"));
  const Prepared before = prepared(conn());
  constexpr std::string_view kGet = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
  std::vector<std::int64_t> pairs;
  auto outer = conn().query(kGet, 1).for_each([&](const db::Row& row) -> db::Result<void> {
    auto v = row.get_at<std::int64_t>(0);
    if (!v) return std::unexpected(v.error());
    auto inner = conn().query(kGet, *v + 1).fetch_optional_scalar<std::int64_t>();
    if (!inner) return std::unexpected(inner.error());
    pairs.push_back(*v * 10 + inner->value_or(0));
    return {};
  });
  ASSERT_TRUE(outer) << outer.error().text();
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{12, 20}));
  EXPECT_EQ(prepared(conn()), (Prepared{before.total + 1, 0}));
}

// A query gives its statement back as its run call returns, whichever call it is and however
// it ends, not when the query is dropped. A query lives on past its run as a temporary does
// until the end of its full expression (`tx->query(...).execute() && tx->commit()`), and a
// group's writer is by then the next caller's: giving the statement back then would run on a
// connection another thread is using. So a second query of the same text, while the first
// still exists, finds the statement free in the cache, and nothing is left part-way.
TEST_F(DbTest, AQueryGivesItsStatementBackWhenItsRunEnds) {
  ASSERT_TRUE(
      conn().execute_batch("CREATE TABLE t (v INTEGER PRIMARY KEY, s);"
                           "INSERT INTO t VALUES (1, 'a'), (2, x'ff'), (3, 'c');"));
  using Run = std::function<bool(db::Query&)>;
  const auto number = [](const db::Row& row) { return row.get_at<std::int64_t>(0); };
  struct Case {
    const char* name;
    std::string sql;
    Run run;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"execute", "INSERT INTO t (s) VALUES ('d')",
       [](db::Query& q) { return q.execute().has_value(); }, true},
      {"execute failing on a constraint", "INSERT INTO t (v) VALUES (1)",
       [](db::Query& q) { return q.execute().has_value(); }, false},
      {"fetch_all", "SELECT v FROM t ORDER BY v",
       [&](db::Query& q) { return q.fetch_all(number).has_value(); }, true},
      {"fetch_all failing on its second row", "SELECT s FROM t ORDER BY v",
       [](db::Query& q) {
         return q.fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
             .has_value();
       },
       false},
      {"fetch_optional of several rows", "SELECT v FROM t WHERE v > 1 ORDER BY v",
       [&](db::Query& q) { return q.fetch_optional(number).has_value(); }, true},
      {"fetch_one of several rows", "SELECT v FROM t WHERE v > 0 ORDER BY v",
       [&](db::Query& q) { return q.fetch_one(number).has_value(); }, true},
      {"fetch_one of no row", "SELECT v FROM t WHERE v < 0",
       [&](db::Query& q) { return q.fetch_one(number).has_value(); }, false},
      {"fetch_scalar", "SELECT COUNT(*) FROM t",
       [](db::Query& q) { return q.fetch_scalar<std::int64_t>().has_value(); }, true},
      {"for_each stopped by its callback", "SELECT v FROM t ORDER BY v DESC",
       [](db::Query& q) {
         return q
             .for_each([](const db::Row&) -> db::Result<void> {
               return std::unexpected(db::Error::row_not_found());
             })
             .has_value();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = conn().query(c.sql);
    EXPECT_EQ(c.run(first), c.succeeds);
    const Prepared after_first = prepared(conn());
    EXPECT_EQ(after_first.running, 0);
    auto second = conn().query(c.sql);
    EXPECT_EQ(c.run(second), c.succeeds);
    // Both queries still exist: the second took the first one's statement from the cache.
    EXPECT_EQ(prepared(conn()), after_first);
  }
}

// The cache is bounded: past its size the least recently used text is finalized.
TEST_F(DbTest, TheStatementCacheKeepsAtMostItsSize) {
  const Prepared before = prepared(conn());
  const int texts = static_cast<int>(db::Connection::kStatementCacheSize) + 10;
  for (int i = 0; i < texts; ++i) {
    auto got = conn().query("SELECT " + std::to_string(i)).fetch_scalar<std::int64_t>();
    ASSERT_EQ(got.value_or(-1), i);
  }
  EXPECT_EQ(prepared(conn()).total,
            before.total + static_cast<int>(db::Connection::kStatementCacheSize));
  // The newest texts are the ones kept: running them again prepares nothing more.
  for (int i = texts - 5; i < texts; ++i) {
    ASSERT_EQ(conn().query("SELECT " + std::to_string(i)).fetch_scalar<std::int64_t>().value_or(-1),
              i);
  }
  EXPECT_EQ(prepared(conn()).total,
            before.total + static_cast<int>(db::Connection::kStatementCacheSize));
}

// With memory statistics on, every allocation of every connection takes one process-wide mutex;
// the first connection turns them off before SQLite initialises, so nothing is counted.
TEST_F(DbTest, MemoryStatisticsAreOffOnceAConnectionIsOpen) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x');"));
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

// A cached statement follows a schema change made after it was prepared.
TEST_F(DbTest, ACachedStatementSeesALaterSchemaChange) {
  ASSERT_TRUE(conn().execute_batch("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);"));
  auto columns = [&] {
    auto row = conn().query("SELECT * FROM t").fetch_one([](const db::Row& r) {
      return db::Result<int>(r.column_count());
    });
    return row.value_or(-1);
  };
  EXPECT_EQ(columns(), 1);
  auto other = db::Connection::open(file_options(dir_ / "test.db"));
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->execute_batch("ALTER TABLE t ADD COLUMN b TEXT"));
  EXPECT_EQ(columns(), 2);
}

TEST(StoreTransactions, ConcurrentReadThenWriteNeverFails) {
  TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  testing::exec(*store, "CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
  testing::exec(*store, "INSERT INTO counter VALUES (1, 0)");
  constexpr int kThreads = 2;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto tx = store->begin();
        if (!tx) {
          ++failures;
          continue;
        }
        auto n = tx->query("SELECT n FROM counter WHERE id = 1").fetch_scalar<std::int64_t>();
        if (!n || !tx->query("UPDATE counter SET n = ?1 WHERE id = 1", *n + 1).execute() ||
            !tx->commit()) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(store->query("SELECT n FROM counter WHERE id = 1").fetch_scalar<std::int64_t>().value(),
            kThreads * kRounds);
}

}  // namespace
}  // namespace kelpo::store
