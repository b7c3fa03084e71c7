#include "store/db/group_commit.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/temp_dir.hpp"
#include "store/wal_file.hpp"

namespace kelpo::store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A writer pool and a reader on one file; `row` names the rows each writer adds, and `parent`
// and `child` a deferred foreign key that only a COMMIT checks.
class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto connect = testing::wal_file(dir_ / "group.db");
    db::PoolOptions writer_options{.max_connections = 1};
    writer_options.on_open = [this](db::Connection& connection) {
      connection.on_wal_commit([this](db::Connection&, int) { ++commits_; });
    };
    auto writer = db::Pool::open(connect, writer_options);
    ASSERT_TRUE(writer) << writer.error().text();
    writer_.emplace(std::move(*writer));
    auto reader = db::Pool::open(connect, {.max_connections = 1});
    ASSERT_TRUE(reader) << reader.error().text();
    reader_.emplace(std::move(*reader));
    auto lease = writer_->acquire();
    ASSERT_TRUE(lease) << lease.error().text();
    auto made = (*lease)->execute_batch(
        "CREATE TABLE row (name TEXT PRIMARY KEY);"
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (parent_id TEXT REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TABLE blob (data BLOB)");
    ASSERT_TRUE(made) << made.error().text();
    commits_ = 0;
  }

  db::GroupCommit group(std::size_t max_members = db::GroupCommit::kMaxMembers) const {
    return db::GroupCommit(*writer_, 5s, max_members);
  }

  static void add(db::Transaction& tx, const std::string& name) {
    auto done = tx.query("INSERT INTO row (name) VALUES (?)", name).execute();
    ASSERT_TRUE(done) << done.error().text();
  }

  // The rows committed so far, as a reader sees them, in name order.
  std::string committed() const {
    auto names = reader_
                     ->query(
                         "SELECT group_concat(name, ',') FROM (SELECT name FROM row"
                         " ORDER BY name)")
                     .fetch_scalar<std::optional<std::string>>();
    if (!names) return "error: " + names.error().text();
    return names->value_or("");
  }

  // Waits, at most 10 s, until `n` callers queue for the writer.
  static ::testing::AssertionResult wait_for_waiters(const db::GroupCommit& writes, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (writes.waiting_count() < n) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return ::testing::AssertionFailure() << writes.waiting_count() << " callers waiting";
      }
      std::this_thread::sleep_for(1ms);
    }
    return ::testing::AssertionSuccess();
  }

  // The CPU time of the thread whose CPU clock is `clock`.
  static std::chrono::nanoseconds cpu_time(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  static bool returned(const std::future<db::Result<void>>& commit) {
    return commit.wait_for(0s) == std::future_status::ready;
  }

  TempDir dir_;
  std::atomic<int> commits_ = 0;  // COMMITs that wrote to the log
  std::optional<db::Pool> writer_;
  std::optional<db::Pool> reader_;
};

// A writer that commits while another waits behind it leaves its transaction open for it; both
// commits return once the second has committed, and nobody sees the first's row before that.
TEST_F(GroupCommitTest, AWriterQueuedBehindAnotherCommitsWithIt) {
  auto writes = group();
  auto first = writes.begin();
  ASSERT_TRUE(first) << first.error().text();
  add(*first, "a");

  std::promise<void> second_may_commit;
  std::promise<void> second_wrote;
  auto second_commit = std::async(std::launch::async, [&]() -> db::Result<void> {
    auto second = writes.begin();
    if (!second) return std::unexpected(second.error());
    add(*second, "b");
    second_wrote.set_value();
    second_may_commit.get_future().wait();
    return second->commit();
  });
  ASSERT_TRUE(wait_for_waiters(writes, 1));
  auto first_commit = std::async(std::launch::async, [&] { return first->commit(); });

  second_wrote.get_future().wait();
  EXPECT_FALSE(returned(first_commit));
  EXPECT_EQ(committed(), "");

  second_may_commit.set_value();
  const auto first_done = first_commit.get();
  const auto second_done = second_commit.get();
  EXPECT_TRUE(first_done) << first_done.error().text();
  EXPECT_TRUE(second_done) << second_done.error().text();
  EXPECT_EQ(committed(), "a,b");
  EXPECT_EQ(commits_.load(), 1);
}

// A writer held a while, every caller queued behind it asleep, still hands the writer on to
// each of them in turn.
TEST_F(GroupCommitTest, CallersQueuedBehindAWriterHeldAWhileEachGetTheWriter) {
  auto writes = group();
  auto first = writes.begin();
  ASSERT_TRUE(first) << first.error().text();
  add(*first, "a");
  constexpr int kBehind = 5;
  std::vector<std::future<db::Result<void>>> behind;
  for (int i = 0; i < kBehind; ++i) {
    behind.push_back(std::async(std::launch::async, [&, i]() -> db::Result<void> {
      auto tx = writes.begin();
      if (!tx) return std::unexpected(tx.error());
      add(*tx, "b" + std::to_string(i));
      return tx->commit();
    }));
  }
  ASSERT_TRUE(wait_for_waiters(writes, kBehind));
  std::this_thread::sleep_for(50ms);
  const auto first_done = first->commit();
  EXPECT_TRUE(first_done) << first_done.error().text();
  for (auto& commit : behind) {
    const auto done = commit.get();
    EXPECT_TRUE(done) << done.error().text();
  }
  EXPECT_EQ(committed(), "a,b0,b1,b2,b3,b4");
}

// A caller queued for the writer sleeps until the writer is handed to it: its thread's CPU time
// stays near nothing however long it waits (a first in line that watched for its turn on a core
// took a quarter of a busy hub's CPU, and competed for a core with the writer's own thread).
// Several waits, each the first in line, so that a watch of a few milliseconds shows.
TEST_F(GroupCommitTest, ACallerWaitingForTheWriterSleeps) {
  const auto writes = group(1);
  constexpr int kWaits = 10;
  std::chrono::nanoseconds on_cpu{0};
  for (int i = 0; i < kWaits; ++i) {
    auto holder = writes.begin();
    ASSERT_TRUE(holder) << holder.error().text();
    std::promise<std::pair<clockid_t, std::chrono::nanoseconds>> started;
    auto waiter = std::async(std::launch::async, [&]() -> db::Result<void> {
      clockid_t clock{};
      pthread_getcpuclockid(pthread_self(), &clock);
      started.set_value({clock, cpu_time(clock)});
      auto tx = writes.begin();
      if (!tx) return std::unexpected(tx.error());
      tx->rollback();
      return {};
    });
    const auto [clock, before] = started.get_future().get();
    ASSERT_TRUE(wait_for_waiters(writes, 1));
    std::this_thread::sleep_for(20ms);  // the writer held a while
    on_cpu += cpu_time(clock) - before;
    holder->rollback();
    const auto waited = waiter.get();
    EXPECT_TRUE(waited) << waited.error().text();
  }
  EXPECT_LT(on_cpu, 4ms) << std::chrono::duration_cast<std::chrono::microseconds>(on_cpu).count()
                         << " µs on the CPU in " << kWaits << " waits";
}

// The writer goes to the callers in the order they queued: one that commits alone and begins
// again at once, while another waits, queues behind it rather than taking the writer back.
TEST_F(GroupCommitTest, ACallerThatComesBackQueuesBehindTheOneWaiting) {
  const auto writes = group(1);
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto write_row = [&](db::Transaction& tx, const std::string& name) {
    {
      std::lock_guard lock(order_mutex);
      order.push_back(name);
    }
    add(tx, name);
    return tx.commit();
  };
  auto first = writes.begin();
  ASSERT_TRUE(first) << first.error().text();
  auto waiting = std::async(std::launch::async, [&]() -> db::Result<void> {
    auto tx = writes.begin();
    if (!tx) return std::unexpected(tx.error());
    return write_row(*tx, "waited");
  });
  ASSERT_TRUE(wait_for_waiters(writes, 1));
  ASSERT_TRUE(write_row(*first, "first"));
  auto again = writes.begin();
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_TRUE(write_row(*again, "again"));
  const auto waited = waiting.get();
  EXPECT_TRUE(waited) << waited.error().text();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "waited", "again"}));
}

// A caller that waited past its time leaves the line: it is told so, and the writer, once free,
// goes to the next caller as if it had never queued.
TEST_F(GroupCommitTest, ACallerThatGivesUpWaitingLeavesTheLine) {
  const db::GroupCommit writes(*writer_, 50ms, 1);
  auto first = writes.begin();
  ASSERT_TRUE(first) << first.error().text();
  auto gave_up = std::async(std::launch::async, [&] { return writes.begin(); }).get();
  ASSERT_FALSE(gave_up);
  EXPECT_EQ(gave_up.error().text(), db::Error::pool_timed_out().text());
  EXPECT_EQ(writes.waiting_count(), 0u);
  add(*first, "a");
  ASSERT_TRUE(first->commit());
  auto next = std::async(std::launch::async, [&]() -> db::Result<void> {
                auto tx = writes.begin();
                if (!tx) return std::unexpected(tx.error());
                add(*tx, "b");
                return tx->commit();
              }).get();
  EXPECT_TRUE(next) << next.error().text();
  EXPECT_EQ(committed(), "a,b");
}

// A writer's rollback undoes only its own work: the group's others still commit, the last one
// to leave the writer committing for them.
TEST_F(GroupCommitTest, ARollbackInTheGroupUndoesOnlyItsOwnWork) {
  auto writes = group();
  auto first = writes.begin();
  ASSERT_TRUE(first);
  add(*first, "a");
  auto second_thread = std::async(std::launch::async, [&] {
    auto second = writes.begin();
    ASSERT_TRUE(second);
    add(*second, "b");
    second->rollback();
  });
  ASSERT_TRUE(wait_for_waiters(writes, 1));
  const auto first_done = first->commit();
  second_thread.get();
  EXPECT_TRUE(first_done) << first_done.error().text();
  EXPECT_EQ(committed(), "a");

  // The writer is free for a group of its own after.
  auto next = writes.begin();
  ASSERT_TRUE(next);
  add(*next, "c");
  EXPECT_TRUE(next->commit());
  EXPECT_EQ(committed(), "a,c");
}

// A COMMIT that fails (here a deferred foreign key that one writer broke) fails every writer
// of the group and keeps nothing of any of them; the next writer begins afresh.
TEST_F(GroupCommitTest, AFailedCommitFailsEveryWriterOfTheGroup) {
  auto writes = group();
  auto first = writes.begin();
  ASSERT_TRUE(first);
  add(*first, "a");
  auto second_commit = std::async(std::launch::async, [&]() -> db::Result<void> {
    auto second = writes.begin();
    if (!second) return std::unexpected(second.error());
    add(*second, "b");
    auto orphan = second->query("INSERT INTO child (parent_id) VALUES ('missing')").execute();
    if (!orphan) return std::unexpected(orphan.error());
    return second->commit();
  });
  ASSERT_TRUE(wait_for_waiters(writes, 1));
  const auto first_done = first->commit();
  const auto second_done = second_commit.get();
  ASSERT_FALSE(first_done);
  ASSERT_FALSE(second_done);
  EXPECT_NE(first_done.error().text().find("FOREIGN KEY"), std::string::npos)
      << first_done.error().text();
  EXPECT_EQ(first_done.error().text(), second_done.error().text());
  EXPECT_EQ(committed(), "");

  auto next = writes.begin();
  ASSERT_TRUE(next) << next.error().text();
  add(*next, "c");
  EXPECT_TRUE(next->commit());
  EXPECT_EQ(committed(), "c");
}

// Writers queued behind one that commits join its transaction up to a group's size: three
// writers make one commit, or two when a group holds two, or three when it holds one.
TEST_F(GroupCommitTest, QueuedWritersShareCommitsUpToTheGroupsSize) {
  struct Case {
    std::size_t max_members;
    int commits;
  };
  for (const Case c : {Case{8, 1}, Case{2, 2}, Case{1, 3}}) {
    commits_ = 0;
    auto writes = group(c.max_members);
    auto first = writes.begin();
    ASSERT_TRUE(first);
    add(*first, "first" + std::to_string(c.max_members));
    std::vector<std::future<db::Result<void>>> behind;
    for (int i = 0; i < 2; ++i) {
      behind.push_back(std::async(std::launch::async, [&, i]() -> db::Result<void> {
        auto tx = writes.begin();
        if (!tx) return std::unexpected(tx.error());
        add(*tx, "behind" + std::to_string(c.max_members) + "-" + std::to_string(i));
        return tx->commit();
      }));
    }
    ASSERT_TRUE(wait_for_waiters(writes, 2));
    EXPECT_TRUE(first->commit());
    for (auto& commit : behind) EXPECT_TRUE(commit.get());
    EXPECT_EQ(commits_.load(), c.commits) << "groups of " << c.max_members;
  }
  EXPECT_EQ(committed(),
            "behind1-0,behind1-1,behind2-0,behind2-1,behind8-0,behind8-1,first1,first2,first8");
}

// When a statement runs out of room (the file's page limit stands in for a full disk), SQLite
// rolls the group's whole transaction back by itself: every writer whose work the group held
// is told it failed, by the cause's code, nothing of theirs stays, and a writer that was still
// queued begins a group of its own.
TEST_F(GroupCommitTest, ATransactionSQLiteRollsBackFailsEveryWriterItHeld) {
  constexpr const char* kTooLarge = "";  // a writer whose insert the file has no room for
  struct Case {
    const char* what;
    std::vector<const char*> writers;  // in the order they get the writer: the row each adds
    std::vector<bool> succeeded;
    const char* kept;
  };
  const Case cases[] = {
      {"the too large insert is the group's last",
       {"a", "b", kTooLarge},
       {false, false, false},
       ""},
      {"a writer waits behind the too large insert",
       {"a", kTooLarge, "c"},
       {false, false, true},
       "c"},
  };
  {
    auto lease = writer_->acquire();
    ASSERT_TRUE(lease);
    auto pages = (*lease)->query("PRAGMA page_count").fetch_scalar<std::int64_t>();
    ASSERT_TRUE(pages) << pages.error().text();
    auto limited = (*lease)->execute_batch("PRAGMA max_page_count = " + std::to_string(*pages + 2));
    ASSERT_TRUE(limited) << limited.error().text();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto writes = group();
    std::atomic<std::size_t> turns = 0;
    // One writer's whole run: its turn's work, then its commit, or its rollback after the
    // insert that failed.
    auto run = [&](db::Transaction tx) -> std::pair<std::size_t, db::Result<void>> {
      const std::size_t turn = turns++;
      const char* row = c.writers.at(turn);
      if (row == kTooLarge) {
        auto inserted = tx.query("INSERT INTO blob (data) VALUES (zeroblob(1000000))").execute();
        if (inserted) return {turn, tx.commit()};
        EXPECT_TRUE(tx.connection().in_autocommit()) << "SQLite kept the transaction";
        tx.rollback();
        return {turn, std::unexpected(inserted.error())};
      }
      if (auto added = tx.query("INSERT INTO row (name) VALUES (?)", row).execute(); !added) {
        return {turn, std::unexpected(added.error())};
      }
      return {turn, tx.commit()};
    };
    auto first = writes.begin();
    ASSERT_TRUE(first) << first.error().text();
    std::vector<std::future<std::pair<std::size_t, db::Result<void>>>> writers;
    for (int i = 0; i < 2; ++i) {
      writers.push_back(std::async(std::launch::async, [&] {
        auto tx = writes.begin();
        if (!tx) return std::pair<std::size_t, db::Result<void>>{99, std::unexpected(tx.error())};
        return run(std::move(*tx));
      }));
    }
    ASSERT_TRUE(wait_for_waiters(writes, 2));
    writers.push_back(std::async(std::launch::async, [&] { return run(std::move(*first)); }));

    std::vector<std::optional<db::Result<void>>> outcomes(c.writers.size());
    for (auto& writer : writers) {
      auto [turn, outcome] = writer.get();
      ASSERT_LT(turn, outcomes.size()) << outcome.error().text();
      outcomes[turn] = std::move(outcome);
    }
    for (std::size_t turn = 0; turn < outcomes.size(); ++turn) {
      const auto& outcome = *outcomes[turn];
      EXPECT_EQ(outcome.has_value(), c.succeeded[turn]) << "writer " << turn;
      if (!outcome) {
        EXPECT_EQ(outcome.error().sqlite_primary_code(), SQLITE_FULL)
            << "writer " << turn << ": " << outcome.error().text();
      }
    }
    EXPECT_EQ(committed(), c.kept);
    auto cleared = writer_->acquire();
    ASSERT_TRUE(cleared);
    ASSERT_TRUE((*cleared)->execute_batch("DELETE FROM row"));
  }
}

}  // namespace
}  // namespace kelpo::store
