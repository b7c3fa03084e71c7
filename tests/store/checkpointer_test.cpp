#include "store/db/checkpointer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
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

// A row of `bytes` random bytes, in a write transaction of its own.
void commit_row(Connection& writer, int bytes) {
  ASSERT_TRUE(writer.execute_batch("BEGIN IMMEDIATE"));
  ASSERT_TRUE(writer.query("INSERT INTO filler (data) VALUES (randomblob(?))", bytes).execute());
  ASSERT_TRUE(writer.execute_batch("COMMIT"));
}

void fill(Connection& writer) {
  for (int i = 0; i < kCommits; ++i) ASSERT_NO_FATAL_FAILURE(commit_row(writer, kRowBytes));
}

// A writer on `options` whose log SQLite never copies on its own, with the `filler` table made;
// a failure to open or make it fails the calling test and leaves `writer` empty.
void open_filler_writer(const ConnectOptions& options, std::unique_ptr<Connection>& writer) {
  auto opened = Connection::open(options);
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE((*opened)->execute_batch(
      "PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL);"));
  writer = std::move(*opened);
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

// Every sync SQLite asks for, told apart by the thread that asks and the file it is for: a file
// system of its own (a VFS) over the default one, made the default while it lives. A sync asked
// for on any other thread than the writer's is made `slow` first, as a busy disk makes it. It
// also tells whether pages written to the database file on another thread (a copy's) are still
// waiting for a sync there to end.
class SyncWatch {
 public:
  struct Counts {
    int writer_file = 0;    // syncs of the database file on the writer's thread
    int writer_log = 0;     // syncs of its log on the writer's thread
    int elsewhere = 0;      // syncs of either on other threads
    int elsewhere_log = 0;  // of which syncs of the log
  };

  explicit SyncWatch(std::chrono::milliseconds slow) : slow_(slow) {
    watched_ = this;
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.pNext = nullptr;
    vfs_.zName = "kelpo-sync-watch";
    vfs_.szOsFile = real_->szOsFile + static_cast<int>(sizeof(Tail));
    vfs_.xOpen = &SyncWatch::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SyncWatch() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    watched_ = nullptr;
  }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  // Syncs count from now on, those on the calling thread as the writer's.
  void start_on_this_thread() {
    std::lock_guard lock(mutex_);
    writer_ = std::this_thread::get_id();
    counts_ = {};
  }
  Counts counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  // How many writes of the database file other threads than the writer's have made so far.
  std::uint64_t written_elsewhere() {
    std::lock_guard lock(mutex_);
    return written_elsewhere_;
  }
  // Whether the first `writes` of those are durable: a sync of the file on such a thread, begun
  // after them, has ended.
  bool durable(std::uint64_t writes) {
    std::lock_guard lock(mutex_);
    return synced_elsewhere_ >= writes;
  }

 private:
  // Kept after the real file's own state: the file is the real one, its methods the real ones
  // but for the sync and the close, which find the real ones here.
  struct Tail {
    const sqlite3_io_methods* real = nullptr;
    bool database = false;
  };
  static Tail& tail_of(sqlite3_file* file) {
    return *reinterpret_cast<Tail*>(reinterpret_cast<char*>(file) + watched_->real_->szOsFile);
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    SyncWatch& w = *watched_;
    const int rc = w.real_->xOpen(w.real_, name, file, flags, out_flags);
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    std::lock_guard lock(w.mutex_);
    if (w.methods_.xSync == nullptr) {
      w.methods_ = *file->pMethods;
      w.methods_.xSync = &SyncWatch::sync;
      w.methods_.xWrite = &SyncWatch::write;
      w.methods_.xClose = &SyncWatch::close;
      w.real_methods_ = file->pMethods;
    }
    if (file->pMethods != w.real_methods_) return rc;  // another kind of file: not watched
    tail_of(file) = Tail{file->pMethods, (flags & SQLITE_OPEN_MAIN_DB) != 0};
    file->pMethods = &w.methods_;
    return rc;
  }

  static int close(sqlite3_file* file) { return tail_of(file).real->xClose(file); }

  static int write(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
    SyncWatch& w = *watched_;
    const Tail& tail = tail_of(file);
    if (tail.database) {
      std::lock_guard lock(w.mutex_);
      if (std::this_thread::get_id() != w.writer_) ++w.written_elsewhere_;
    }
    return tail.real->xWrite(file, data, bytes, offset);
  }

  static int sync(sqlite3_file* file, int flags) {
    SyncWatch& w = *watched_;
    const Tail& tail = tail_of(file);
    bool on_writer = false;
    std::uint64_t covers = 0;  // the writes elsewhere this sync makes durable
    {
      std::lock_guard lock(w.mutex_);
      on_writer = std::this_thread::get_id() == w.writer_;
      covers = w.written_elsewhere_;
      if (!on_writer) {
        ++w.counts_.elsewhere;
        if (!tail.database) ++w.counts_.elsewhere_log;
      } else if (tail.database) {
        ++w.counts_.writer_file;
      } else {
        ++w.counts_.writer_log;
      }
    }
    if (!on_writer) std::this_thread::sleep_for(w.slow_);
    const int rc = tail.real->xSync(file, flags);
    if (rc == SQLITE_OK && tail.database && !on_writer) {
      std::lock_guard lock(w.mutex_);
      w.synced_elsewhere_ = std::max(w.synced_elsewhere_, covers);
    }
    return rc;
  }

  static inline SyncWatch* watched_ = nullptr;
  const std::chrono::milliseconds slow_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  const sqlite3_io_methods* real_methods_ = nullptr;
  std::mutex mutex_;
  std::thread::id writer_;
  Counts counts_;
  std::uint64_t written_elsewhere_ = 0;  // writes of the database file on other threads
  std::uint64_t synced_elsewhere_ = 0;   // of which a sync there that ended made durable
};

// A writer that rests between bursts of commits, as a hub's does between the steps of its
// registers, on a disk whose syncs are slow: its log is copied and starts again from its
// beginning, the copy's syncs of the log and of the file all on the copying thread, so none of
// them holds up a commit: the writer's thread syncs nothing.
TEST(Checkpointer, TheLogStartsAgainWithoutTheWriterSyncingTheCopy) {
  constexpr int kBursts = 12;
  constexpr int kCommitsABurst = 30;
  constexpr int kSyncFrames = 64;
  testing::TempDir dir;
  const auto path = dir.path() / "wal.db";
  SyncWatch watch(30ms);
  std::unique_ptr<Connection> writer;
  ASSERT_NO_FATAL_FAILURE(open_filler_writer(wal_file(path), writer));
  // Writes never pause long enough for the log to be cut back, and the writer's own restart is
  // left for a log far longer than these bursts make.
  auto checkpointer =
      std::make_shared<Checkpointer>(wal_file(path), 16, 60s, kSyncFrames, 1'000'000);
  int restarts = 0;
  int last_frames = 0;
  writer->on_wal_commit([&](Connection& self, int frames) {
    if (frames < last_frames) ++restarts;
    last_frames = frames;
    checkpointer->committed(self, frames);
  });
  watch.start_on_this_thread();
  int written = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int i = 0; i < kCommitsABurst; ++i) {
      checkpointer->before_write(*writer);
      ASSERT_NO_FATAL_FAILURE(commit_row(*writer, 3000));
      ++written;
    }
    // The rest: long enough for a copy with two slow syncs to find no commit behind it.
    std::this_thread::sleep_for(150ms);
  }
  const SyncWatch::Counts counts = watch.counts();
  EXPECT_GE(restarts, 2) << "the log never started again over " << written << " commits";
  EXPECT_GT(counts.elsewhere, 0) << "nothing was copied on the checkpointer's thread";
  EXPECT_EQ(counts.writer_file, 0) << "the writer synced the database file";
  EXPECT_EQ(counts.writer_log, 0) << "the writer synced its log";
  // The watch sees the writer's syncs: a copy of its own syncs the file. The thread is stopped
  // first, so that no copy of its own, woken by this commit, holds the log as the writer copies.
  writer->on_wal_commit([](Connection&, int) {});
  checkpointer.reset();
  ASSERT_TRUE(
      writer->execute_batch("INSERT INTO filler (data) VALUES (x'00');"
                            "PRAGMA wal_checkpoint(FULL)"));
  ++written;
  EXPECT_GT(watch.counts().writer_file, 0);
  auto n = writer->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, written);
}

// A writer that syncs its log at every commit, on a disk whose syncs are slow: the copies sync no
// log beside the writer's appends (each frame is durable before a copy can see it), and the log
// starts again from its beginning only once the pages a copy put in the file are durable there.
// A restart before that would drop from the log the only durable copy of those commits.
TEST(Checkpointer, ALogSyncedByEveryCommitStartsAgainOnlyOverACopyMadeDurable) {
  constexpr int kBursts = 12;
  constexpr int kCommitsABurst = 30;
  testing::TempDir dir;
  const auto path = dir.path() / "wal.db";
  SyncWatch watch(100ms);
  ConnectOptions synced = wal_file(path);
  synced.synchronous = Synchronous::Full;
  std::unique_ptr<Connection> writer;
  ASSERT_NO_FATAL_FAILURE(open_filler_writer(synced, writer));
  auto checkpointer = std::make_shared<Checkpointer>(synced, 16, 60s, 64, 1'000'000);
  int restarts = 0;
  int restarts_over_a_copy_not_durable = 0;
  int last_frames = 0;
  std::uint64_t copied_before = 0;  // the copies' writes before this transaction began
  writer->on_wal_commit([&](Connection& self, int frames) {
    // The log started again inside this commit, as its first frame was written, over a log that a
    // copy had reached the end of before the transaction began: that copy must have been durable
    // by then (a sync still running now, 100 ms long, was running then).
    if (frames < last_frames) {
      ++restarts;
      if (!watch.durable(copied_before)) ++restarts_over_a_copy_not_durable;
    }
    last_frames = frames;
    checkpointer->committed(self, frames);
  });
  watch.start_on_this_thread();
  int written = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    // Commits every few milliseconds, so that some land while a copy's slow sync runs.
    for (int i = 0; i < kCommitsABurst; ++i) {
      checkpointer->before_write(*writer);
      copied_before = watch.written_elsewhere();
      ASSERT_NO_FATAL_FAILURE(commit_row(*writer, 3000));
      ++written;
      std::this_thread::sleep_for(3ms);
    }
    std::this_thread::sleep_for(300ms);
  }
  const SyncWatch::Counts counts = watch.counts();
  EXPECT_GE(restarts, 2) << "the log never started again over " << written << " commits";
  EXPECT_EQ(restarts_over_a_copy_not_durable, 0)
      << "the log started again while a copy's pages were not yet durable in the file";
  EXPECT_GT(counts.elsewhere, 0) << "the copies' pages were never synced";
  EXPECT_EQ(counts.elsewhere_log, 0) << "a copy synced the log beside the writer's appends";
  EXPECT_EQ(counts.writer_file, 0) << "the writer synced the database file";
  checkpointer.reset();
  auto n = writer->query("SELECT COUNT(*) FROM filler").fetch_scalar<std::int64_t>();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, written);
}

}  // namespace
}  // namespace kelpo::store::db
