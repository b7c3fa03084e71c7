#include "store/db/pool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class PoolTest : public ::testing::Test {
 protected:
  db::Pool open_pool(db::PoolOptions options) {
    db::ConnectOptions connect;
    connect.path = dir_ / "pool.db";
    connect.create_if_missing = true;
    connect.journal_mode = db::JournalMode::Wal;
    auto pool = db::Pool::open(connect, options);
    if (!pool) ADD_FAILURE() << pool.error().text();
    return std::move(*pool);
  }

  // Waits, at most 10 s, until `n` callers queue; a pool that never queues them fails instead
  // of hanging the suite.
  static ::testing::AssertionResult wait_for_waiters(const db::Pool& pool, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.waiting_count() < n) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return ::testing::AssertionFailure()
               << pool.waiting_count() << " callers waiting, " << n << " expected";
      }
      std::this_thread::sleep_for(1ms);
    }
    return ::testing::AssertionSuccess();
  }

  TempDir dir_;
};

TEST_F(PoolTest, OpensOneConnectionAtOnceAndNoMoreThanTheMaximum) {
  db::PoolOptions options;
  options.max_connections = 4;
  options.acquire_timeout = 50ms;
  auto pool = open_pool(options);
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.idle_count(), 1u);

  std::vector<db::PooledConnection> held;
  for (int i = 0; i < 4; ++i) {
    auto c = pool.acquire();
    ASSERT_TRUE(c) << c.error().text();
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(pool.size(), 4u);
  auto fifth = pool.acquire();
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().text(), "pool timed out while waiting for an open connection");

  held.pop_back();
  EXPECT_TRUE(pool.acquire());
  EXPECT_EQ(pool.size(), 4u);
}

TEST_F(PoolTest, WaitingCallersAreServedInArrivalOrder) {
  db::PoolOptions options;
  options.max_connections = 1;
  auto pool = open_pool(options);
  auto holder = pool.acquire();
  ASSERT_TRUE(holder);

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto c = pool.acquire();
      ASSERT_TRUE(c) << c.error().text();
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // Thread i is queued before i + 1 starts.
    if (!wait_for_waiters(pool, static_cast<std::size_t>(i) + 1)) {
      ADD_FAILURE() << "thread " << i << " never queued";
      pool.close();  // wakes every waiter, so the threads end
      break;
    }
  }
  { auto release = std::move(*holder); }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// The caller returning a connection may take it again before the waiter woken for it runs,
// but only once: the waiter then gets the next one, whatever the newcomer does.
TEST_F(PoolTest, AWaiterLetsAtMostOneNewcomerAhead) {
  db::PoolOptions options;
  options.max_connections = 1;
  auto pool = open_pool(options);
  std::optional<db::PooledConnection> held;
  auto take = [&] {
    auto c = pool.acquire();
    if (!c) return ::testing::AssertionFailure() << c.error().text();
    held.emplace(std::move(*c));
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(take());

  std::mutex mutex;
  std::vector<std::string> served;
  auto note = [&](std::string who) {
    std::lock_guard lock(mutex);
    served.push_back(std::move(who));
  };
  std::thread waiter([&] {
    auto c = pool.acquire();
    ASSERT_TRUE(c) << c.error().text();
    note("waiter");
  });
  ASSERT_TRUE(wait_for_waiters(pool, 1));
  for (const char* turn : {"newcomer 1", "newcomer 2"}) {
    held.reset();
    ASSERT_TRUE(take());
    note(turn);
  }
  held.reset();
  waiter.join();
  ASSERT_EQ(served.size(), 3u);
  EXPECT_NE(served[2], "waiter") << "the waiter let both newcomers ahead";
}

// Two connections coming back at once while two callers wait: both are served, the second not
// left asleep behind a connection that sits idle.
TEST_F(PoolTest, ConnectionsReturnedTogetherServeAsManyWaiters) {
  db::PoolOptions options;
  options.max_connections = 2;
  options.acquire_timeout = 10s;
  auto pool = open_pool(options);
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);

  std::atomic<int> served = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      auto c = pool.acquire();
      if (c)
        ++served;
      else
        ADD_FAILURE() << c.error().text();
      // Both stay held until both waiters are served, so neither can pass its connection on.
      while (served.load() < 2 && pool.waiting_count() > 0) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(wait_for_waiters(pool, static_cast<std::size_t>(i) + 1));
  }
  { auto release = std::move(*first); }
  { auto release = std::move(*second); }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served.load(), 2);
}

TEST_F(PoolTest, ClosedPoolRefusesAndWakesItsWaiters) {
  db::PoolOptions options;
  options.max_connections = 1;
  auto pool = open_pool(options);
  auto holder = pool.acquire();
  ASSERT_TRUE(holder);

  std::optional<db::Error> waiter_error;
  std::thread waiter([&] {
    auto c = pool.acquire();
    if (!c) waiter_error = c.error();
  });
  EXPECT_TRUE(wait_for_waiters(pool, 1));
  pool.close();
  waiter.join();
  ASSERT_TRUE(waiter_error);
  EXPECT_EQ(waiter_error->text(), "attempted to acquire a connection on a closed pool");
  EXPECT_EQ(pool.acquire().error().kind(), db::Error::Kind::PoolClosed);

  { auto release = std::move(*holder); }
  EXPECT_EQ(pool.size(), 0u);  // a connection returned to a closed pool is closed
}

TEST_F(PoolTest, ReturnedConnectionLeavesNoTransactionOpen) {
  db::PoolOptions options;
  options.max_connections = 1;
  auto pool = open_pool(options);
  {
    auto c = pool.acquire();
    ASSERT_TRUE(
        (*c)->execute_batch("CREATE TABLE t (v INTEGER); BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto again = pool.acquire();
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)->in_autocommit());
  EXPECT_EQ(again->query("SELECT COUNT(*) FROM t").fetch_scalar<std::int64_t>().value(), 0);
}

// A TEMP table lives only on its connection: it shows whether the pool handed back the
// same connection or a new one.
TEST_F(PoolTest, IdleAndOldConnectionsAreReplaced) {
  auto same_connection_after_return = [&](db::PoolOptions options) {
    options.max_connections = 1;
    auto pool = open_pool(options);
    {
      auto c = pool.acquire();
      EXPECT_TRUE((*c)->execute_batch("CREATE TEMP TABLE marker (v INTEGER)"));
    }
    auto c = pool.acquire();
    return c->query("SELECT COUNT(*) FROM temp.sqlite_schema WHERE name = 'marker'")
               .fetch_scalar<std::int64_t>()
               .value() == 1;
  };
  EXPECT_TRUE(same_connection_after_return({}));
  db::PoolOptions idle;
  idle.idle_timeout = 0ms;
  EXPECT_FALSE(same_connection_after_return(idle));
  db::PoolOptions old;
  old.max_lifetime = 0ms;
  EXPECT_FALSE(same_connection_after_return(old));
}

TEST_F(PoolTest, IdleConnectionsGiveBackTheirPageCacheAndStayOpen) {
  db::PoolOptions options;
  options.max_connections = 2;
  auto pool = open_pool(options);
  auto cache_used = [](db::Connection& connection) {
    int now = 0;
    int high = 0;
    sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_USED, &now, &high, 0);
    return now;
  };
  int filled = 0;
  {
    auto c = pool.acquire();
    ASSERT_TRUE((*c)->execute_batch(
        "CREATE TABLE filler (v BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO filler SELECT randomblob(2000) FROM n;"));
    ASSERT_TRUE(c->query("SELECT SUM(length(v)) FROM filler").fetch_scalar<std::int64_t>());
    filled = cache_used(*c);
  }
  pool.release_idle_memory();
  EXPECT_EQ(pool.size(), 1u);
  auto c = pool.acquire();
  ASSERT_TRUE(c);
  EXPECT_GT(filled, 500 * 1000);
  EXPECT_LT(cache_used(*c), filled / 4);
}

TEST_F(PoolTest, QueryOnThePoolHoldsItsConnectionUntilDone) {
  db::PoolOptions options;
  options.max_connections = 1;
  options.acquire_timeout = 20ms;
  auto pool = open_pool(options);
  {
    auto query = pool.query("SELECT 1");
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(query.fetch_scalar<std::int64_t>().value(), 1);
  }
  EXPECT_EQ(pool.idle_count(), 1u);

  auto held = pool.acquire();
  auto starved = pool.query("SELECT 1").fetch_scalar<std::int64_t>();
  ASSERT_FALSE(starved);
  EXPECT_EQ(starved.error().kind(), db::Error::Kind::PoolTimedOut);
}

// A returned connection goes to the next caller without a probe, unless a statement found it
// broken: then it is closed and its place goes to a new connection.
TEST_F(PoolTest, OnlyAConnectionReportedBrokenIsClosedOnReturn) {
  db::PoolOptions options;
  options.max_connections = 1;
  db::ConnectOptions connect;
  connect.path = dir_ / "rollback-journal.db";
  connect.create_if_missing = true;
  auto pool = db::Pool::open(connect, options);
  ASSERT_TRUE(pool) << pool.error().text();
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
    // An ordinary failure leaves the connection whole.
    auto missing = c->query("SELECT v FROM no_such_table").fetch_scalar<std::int64_t>();
    ASSERT_FALSE(missing);
    EXPECT_FALSE((*c)->broken());
  }
  EXPECT_EQ(pool->idle_count(), 1u);
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->query("SELECT v FROM t").fetch_scalar<std::int64_t>().value(), 1);
    // The file is overwritten in place with bytes that are no database.
    const auto size = std::filesystem::file_size(connect.path);
    {
      std::fstream file(connect.path, std::ios::in | std::ios::out | std::ios::binary);
      file << std::string(size, 'x');
    }
    auto read = c->query("SELECT v FROM t").fetch_scalar<std::int64_t>();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(),
              "error returned from database: (code: 26) file is not a database");
    EXPECT_TRUE((*c)->broken());
  }
  EXPECT_EQ(pool->idle_count(), 0u);
  EXPECT_EQ(pool->size(), 0u);
}

// Many threads borrowing at once from a pool smaller than their number: every one is served
// (none times out) and the pool never opens more than its maximum.
TEST_F(PoolTest, ContendedBorrowersAreAllServedWithinTheMaximum) {
  db::PoolOptions options;
  options.max_connections = 2;
  options.acquire_timeout = 10s;
  auto pool = open_pool(options);
  std::atomic<int> served = 0;
  std::atomic<std::size_t> most_open = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto c = pool.acquire();
        if (!c) {
          ADD_FAILURE() << c.error().text();
          return;
        }
        most_open = std::max(most_open.load(), pool.size());
        if (c->query("SELECT 1").fetch_scalar<std::int64_t>().value_or(0) == 1) ++served;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(served.load(), 400);
  EXPECT_LE(most_open.load(), 2u);
  EXPECT_EQ(pool.waiting_count(), 0u);
}

TEST_F(PoolTest, FailsToOpenInAMissingFolder) {
  db::ConnectOptions connect;
  connect.path = dir_ / "no-such-folder" / "x.db";
  connect.create_if_missing = true;
  auto pool = db::Pool::open(connect, {});
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().text(),
            "error returned from database: (code: 14) unable to open database file");
}

}  // namespace
}  // namespace kelpo::store
