#include "store/db/checkpointer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store::db {
namespace {

using namespace std::chrono_literals;

// 48 commits of a 100 kB row each: about 1200 pages, past the 1000-frame threshold.
constexpr int kCommits = 48;
constexpr int kRowBytes = 100'000;

ConnectOptions wal_file(const std::filesystem::path& path) {
  ConnectOptions connect;
  connect.path = path;
  connect.create_if_missing = true;
  connect.journal_mode = JournalMode::Wal;
  connect.synchronous = Synchronous::Normal;
  return connect;
}

// The rows of `filler` in the database file itself: an immutable connection reads no log, so it
// sees only what a checkpoint has copied. -1 when the file has no such table yet.
std::int64_t rows_in_file(const std::filesystem::path& path) {
  ConnectOptions connect;
  connect.path = path;
  connect.immutable = true;
  auto reader = Connection::open(connect);
  if (!reader) return -1;
  auto n = (*reader)->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>();
  return n ? *n : -1;
}

// Waits at most 20 s for the file to hold `expected` rows; the count it saw last.
std::int64_t wait_for_rows(const std::filesystem::path& path, std::int64_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::int64_t seen = rows_in_file(path);
  while (seen != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    seen = rows_in_file(path);
  }
  return seen;
}

void fill(Connection& writer) {
  for (int i = 0; i < kCommits; ++i) {
    ASSERT_TRUE(writer.execute_batch("BEGIN IMMEDIATE"));
    ASSERT_TRUE(
        writer.query("INSERT INTO filler (data) VALUES (randomblob(?))", kRowBytes).execute());
    ASSERT_TRUE(writer.execute_batch("COMMIT"));
  }
}

// Once a connection reports its commits, SQLite no longer copies its log inside a COMMIT: with
// nobody taking the reports the file never gets the rows, and with a checkpointer taking them
// its thread copies them while the writer stays open.
TEST(Checkpointer, TheLogIsCopiedByItsThreadAndNeverInsideACommit) {
  struct Case {
    const char* name;
    bool with_checkpointer;
  };
  for (const Case& c : {Case{"reports taken by nobody", false}, Case{"a checkpointer", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir.path() / "wal.db";
    auto writer = Connection::open(wal_file(path));
    ASSERT_TRUE(writer) << writer.error().text();
    ASSERT_TRUE(
        (*writer)->execute_batch("CREATE TABLE filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                                 "PRAGMA wal_checkpoint(TRUNCATE);"));
    ASSERT_EQ(rows_in_file(path), 0);

    auto checkpointer = std::make_shared<Checkpointer>(wal_file(path));
    (*writer)->on_wal_commit([&](Connection& self, int frames) {
      if (c.with_checkpointer) checkpointer->committed(self, frames);
    });
    fill(**writer);

    if (c.with_checkpointer) {
      EXPECT_EQ(wait_for_rows(path, kCommits), kCommits);
    } else {
      // Only the writer could have copied the log, inside one of its commits, all returned now.
      EXPECT_EQ(rows_in_file(path), 0);
    }
  }
}

// The store's writer reports to a checkpointer of its own; the store closes while its thread
// may still be copying, and everything written is there when the file is opened again.
TEST(Checkpointer, TheStoresWritesReachTheFileAndSurviveItsClose) {
  testing::TempDir dir;
  const auto path = dir.path() / "kelpo.db";
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().text();
    auto write = [&](std::string_view sql) {
      auto tx = store->begin();
      ASSERT_TRUE(tx);
      ASSERT_TRUE(tx->query(sql).execute());
      ASSERT_TRUE(tx->commit());
    };
    auto fill_store = [&] {
      for (int i = 0; i < kCommits; ++i) {
        write("INSERT INTO filler (data) VALUES (randomblob(" + std::to_string(kRowBytes) + "))");
      }
    };
    write("CREATE TABLE filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    fill_store();
    EXPECT_EQ(wait_for_rows(path, kCommits), kCommits) << "the log never reached the file";
    fill_store();
  }
  auto reopened = Store::open(path);
  ASSERT_TRUE(reopened) << reopened.error().text();
  auto n = reopened->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2 * kCommits);
}

// A passive copy leaves the log as long as the burst made it; once writes pause the thread cuts
// it back to nothing.
TEST(Checkpointer, TheLogIsCutBackOnceWritesPause) {
  testing::TempDir dir;
  const auto path = dir.path() / "wal.db";
  auto writer = Connection::open(wal_file(path));
  ASSERT_TRUE(writer) << writer.error().text();
  ASSERT_TRUE((*writer)->execute_batch(
      "CREATE TABLE filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL);"));
  auto checkpointer =
      std::make_shared<Checkpointer>(wal_file(path), Checkpointer::kThresholdFrames, 50ms);
  (*writer)->on_wal_commit(
      [&](Connection& self, int frames) { checkpointer->committed(self, frames); });
  fill(**writer);
  const auto wal = std::filesystem::path(path.string() + "-wal");
  EXPECT_GT(std::filesystem::file_size(wal), std::uintmax_t{kCommits} * kRowBytes / 2);

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::filesystem::file_size(wal) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);
  EXPECT_EQ(rows_in_file(path), kCommits);
}

// Under writes that never pause, with a reader always at work, a passive copy never lets the log
// start again from its beginning: it would grow by every commit until the writes stop. The
// writer restarts it once it is past its bound, so its file stays near that bound however much
// is written.
// How many times the log has started again from its beginning: the checkpoint sequence number
// of its header (bytes 12-15, big-endian), which SQLite counts up at each restart. 0 when the
// log has no header yet.
std::uint32_t log_restarts(const std::filesystem::path& wal) {
  std::ifstream in(wal, std::ios::binary);
  unsigned char header[16] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  return std::uint32_t{header[12]} << 24 | std::uint32_t{header[13]} << 16 |
         std::uint32_t{header[14]} << 8 | std::uint32_t{header[15]};
}

// Writers back to back with a reader always on the log: a passive copy alone never lets such a
// log start again, so it would grow by every commit. The writes go on until the log has been
// restarted three times, however late a busy machine runs the copying thread; a log that never
// restarts reaches the cap of rows instead (200 MB through it).
TEST(Checkpointer, SustainedWritesKeepRestartingTheLog) {
  constexpr int kWriters = 3;
  constexpr int kCapRowsEach = 1'000;
  constexpr int kSustainedRowBytes = 64'000;
  constexpr std::uint32_t kRestarts = 3;
  testing::TempDir dir;
  const auto path = dir.path() / "kelpo.db";
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  {
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(
        tx->query("CREATE TABLE filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL)").execute());
    ASSERT_TRUE(tx->commit());
  }
  const auto wal = std::filesystem::path(path.string() + "-wal");
  const std::uint32_t restarts_before = log_restarts(wal);
  std::atomic<bool> writing{true};
  std::atomic<bool> restarted_enough{false};
  std::atomic<int> written{0};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (writing) {
      if (!store->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>()) ++failures;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kCapRowsEach && !restarted_enough; ++i) {
        auto tx = store->begin();
        if (!tx) {
          ++failures;
          continue;
        }
        const auto inserted =
            tx->query("INSERT INTO filler (data) VALUES (randomblob(?))", kSustainedRowBytes)
                .execute();
        if (!inserted || !tx->commit()) {
          ++failures;
          continue;
        }
        ++written;
        // A log cut to nothing after a pause has no header until its next commit: it reads as
        // 0 and counts as nothing.
        if (log_restarts(wal) >= restarts_before + kRestarts) restarted_enough = true;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(restarted_enough) << "the log's restarts went from " << restarts_before << " to "
                                << log_restarts(wal) << " in " << written << " rows of 64 kB";
  auto n = store->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, written.load());
}

}  // namespace
}  // namespace kelpo::store::db
