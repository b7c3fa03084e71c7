#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "store/db/connection.hpp"

struct sqlite3_file;

namespace kelpo::store::db {

// Copies a database's write-ahead log back into its file on a thread of its own, so that no
// write transaction pays for it. Left to SQLite, the COMMIT that grows the log past the
// threshold runs the checkpoint itself, fsyncs included, while every other writer of the process
// queues behind it; here that COMMIT only wakes this thread. A passive checkpoint never blocks
// readers or the writer, so the writer goes on appending while the log is copied.
//
// A passive checkpoint never shortens the log, and SQLite starts it again from its beginning only
// when a write transaction begins on a fully copied log while no reader still uses it. A copy
// reaches the log's end only when no commit lands while it runs, syncs included. So the thread
// copies again each time the writer's next commit arrives, and the writer goes on appending all
// the while: the first copy that finds no commit behind it has made the whole log durable in the
// file, with its two syncs (the log's before the copy, the file's after it) run on this thread
// alone, and the next write transaction starts the log again by itself, syncing nothing. Between
// steps a hub's writer rests often enough for that; so do writes in bursts. Once a copy leaves
// the log longer than `sync_frames`, the thread also makes the pages it copied durable after
// each copy, so that the copy that reaches the end has little to sync and is over sooner.
// A log past `force_frames` (writers that never rest, or readers that keep stopping the restart a
// copy to the end allows) is restarted by the writer connection before it begins its next
// transaction instead (a RESTART checkpoint): one pause of one writer, with the syncs of what is
// left inside it, bounds the log where leaving it would grow it by every commit until writes stop.
// That pause is kept short: the thread first copies again while each copy shrinks what the writer
// would be left with, down to `kRestartLeft` frames, and makes the copied pages of the file durable
// itself; and the restart first does not wait for readers: a reader still on the old log makes it
// give up at once, the thread copies the log again and asks for another restart, rather than every
// transaction's begin waiting for that reader in turn. A log read without rest would stop every
// such restart (each read begun before the copy ended is still on the old log), so the attempt
// after one a reader stopped waits `kRestartWait` for the reads under way; reads begun after
// the copy reached the end never stop it.
// Once writes pause (no commit for `pause` after a copy) the thread copies the rest and cuts
// the log to nothing (a TRUNCATE checkpoint, which holds the write lock while it runs); a
// reader still on the old log makes it give up at once, and it tries again after the next
// pause.
//
// A writer that syncs the log at every commit (synchronous FULL in `connect`, the settings of the
// writer whose log this copies) has already made each frame durable by the time a copy can see
// it, so the thread's copies sync nothing themselves: a sync of the log beside the writer's
// appends to it held those appends up behind the disk, and a sync of the whole file at once
// queued many MiB of writes ahead of each of the writer's syncs. The thread writes the copied
// pages back a step at a time instead, each waited for, then syncs what is left; while it does,
// it holds a read transaction on the log, so that no writer starts the log again over frames
// whose pages are not yet durable in the file (a crash then would lose them). A restart of the
// writer's, and the cut back after a pause, are asked for only once that is over.
//
// The writer connection reports its commits through Connection::on_wal_commit. The thread and
// its own connection start with the first commit past the threshold (a store that never fills
// its log has neither) and stop when the checkpointer is destroyed. Where the thread's
// connection cannot be opened, the committing connection copies the log itself, as SQLite
// would have. Any thread may call `committed`.
class Checkpointer {
 public:
  // SQLite's own threshold for its automatic checkpoint.
  static constexpr int kThresholdFrames = 1000;

  // How long writes must have paused before the log is cut back.
  static constexpr std::chrono::milliseconds kPause{1000};

  // Past this length after a copy (8 MiB of 4 KiB pages) the thread syncs the file after each
  // copy.
  static constexpr int kSyncFrames = 2048;

  // A log longer than this (16 MiB) after a copy is restarted by the writer.
  static constexpr int kForceFrames = 2 * kSyncFrames;

  // What a restart may be left to copy (1 MiB): the thread copies again while more is left and
  // its copies still shrink it.
  static constexpr int kRestartLeft = 256;

  // How long a restart waits for reads still on the old log, when the attempt before it was
  // stopped by one.
  static constexpr std::chrono::milliseconds kRestartWait{20};

  explicit Checkpointer(ConnectOptions connect, int threshold_frames = kThresholdFrames,
                        std::chrono::milliseconds pause = kPause, int sync_frames = kSyncFrames,
                        int force_frames = kForceFrames);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // A commit on `writer` left `frames` frames in the log. Below the threshold nothing happens;
  // past it the thread is asked for a checkpoint (once, however many commits ask meanwhile).
  void committed(Connection& writer, int frames);

  // The writer connection is about to begin a transaction (GroupCommit's before-group step):
  // restarts the log when a copy found it past `force_frames`. Only the writer's thread calls
  // it.
  void before_write(Connection& writer);

 private:
  void run();
  // The thread's means of copying: its connection, the pin beside it when copies run unsynced
  // (none: they sync as SQLite's own do), and a descriptor of the file for writing it back (-1:
  // none).
  struct Copier {
    Connection* connection = nullptr;
    Connection* pin = nullptr;
    int database_fd = -1;
    sqlite3_file* database = nullptr;  // the connection's own handle of the file, for its sync
  };
  // One passive copy, what it put in the file made durable before the log may start again.
  Result<WalFrames> copy(Copier& copier);
  // Copies the long log until a copy reaches its end, or, past `force_frames`, until a restart
  // would be left little to copy; true when the writer should restart it.
  bool copy_for_restart(Copier& copier);
  // Copies the rest of the log and cuts it to nothing; false when a reader stopped the cut.
  bool cut_back(Copier& copier);

  const bool log_synced_;  // the writer syncs the log at each commit
  const ConnectOptions connect_;
  const int threshold_frames_;
  const std::chrono::milliseconds pause_;
  const int sync_frames_;
  const int force_frames_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> restart_wanted_{false};  // copies left the log past force_frames_
  std::atomic<bool> unavailable_{false};     // the thread's connection did not open
  std::atomic<std::uint64_t> commits_{0};    // every commit reported, below the threshold too
  std::atomic<int> log_frames_{0};           // the log's length after the last commit
  bool readers_stopped_restart_ = false;     // the writer's thread's last restart gave up at once
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelpo::store::db
