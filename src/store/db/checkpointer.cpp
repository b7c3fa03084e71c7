#include "store/db/checkpointer.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace kelpo::store::db {

namespace {

// The thread's connection only reads the file's settings: WAL is recorded in the file, and
// neither a busy timeout nor foreign keys matter to a checkpoint.
ConnectOptions for_checkpoints(ConnectOptions connect) {
  connect.create_if_missing = false;
  connect.journal_mode.reset();
  connect.busy_timeout.reset();
  connect.foreign_keys.reset();
  return connect;
}

}  // namespace

Checkpointer::Checkpointer(ConnectOptions connect, int threshold_frames,
                           std::chrono::milliseconds pause, int sync_frames, int force_frames)
    : connect_(for_checkpoints(std::move(connect))),
      threshold_frames_(threshold_frames),
      pause_(pause),
      sync_frames_(sync_frames),
      force_frames_(force_frames) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::committed(Connection& writer, int frames) {
  commits_.fetch_add(1, std::memory_order_relaxed);
  log_frames_.store(frames, std::memory_order_relaxed);
  if (frames < threshold_frames_) return;
  if (unavailable_.load(std::memory_order_relaxed)) {
    (void)writer.checkpoint_passive();
    if (frames > force_frames_) restart_wanted_ = true;
    return;
  }
  if (requested_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void Checkpointer::before_write(Connection& writer) {
  if (!restart_wanted_.load(std::memory_order_relaxed)) return;
  // Busy (a reader still on the old log) is not tried again here: the thread copies what the
  // writer adds meanwhile and asks again, so that no transaction's begin waits for a reader.
  (void)writer.checkpoint_restart(std::chrono::milliseconds(0));
  {
    std::lock_guard lock(mutex_);
    restart_wanted_ = false;
  }
  wake_.notify_one();
}

bool Checkpointer::copy_for_restart(Connection& connection, int database_fd) {
  // Past the writer's bound: rounds, each copying what the writer added during the last; a
  // round is about as long as the syncs it makes, so the log left shrinks to what the writer
  // adds in one.
  constexpr int kRounds = 8;
  int left_before = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto copied = connection.checkpoint_passive();
    if (!copied || copied->logged <= threshold_frames_) return false;
    if (copied->logged <= force_frames_) {
      // A copy that reached the log's end made all of it durable in the file: the writer's
      // next transaction starts it again by itself (a reader still on it stops that, and the
      // next copy tries again). Short of that, the pages copied are made durable here, while
      // the writer goes on: the copy that reaches the end then has little to sync, and so is
      // over before the next commit lands more often. A passive copy that did not reach the
      // log's end syncs the log, not the file. The next commit asks for another copy.
      if (copied->copied < copied->logged && copied->logged > sync_frames_ && database_fd >= 0) {
        (void)::fdatasync(database_fd);
      }
      return false;
    }
    // What the writer would copy now: the log's length at its last commit past what is copied
    // (negative when the log began again meanwhile).
    const int left = log_frames_.load(std::memory_order_relaxed) - copied->copied;
    if (left <= kRestartLeft || (round > 0 && left >= left_before)) break;
    left_before = left;
  }
  // The copy's pages of the file are made durable here, off the writer's hold: the restart's
  // own sync of the file then writes only what it copies itself.
  if (database_fd >= 0) (void)::fdatasync(database_fd);
  return true;
}

void Checkpointer::run() {
  auto connection = Connection::open(connect_);
  if (!connection) {
    unavailable_ = true;
    return;
  }
  // A descriptor of the database file for syncing it; none (an unusual file) leaves the sync
  // to the restart.
  const int database_fd = ::open(connect_.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::unique_lock lock(mutex_);
  bool log_long = false;  // copied passively since the log was last cut back
  for (;;) {
    // While the writer is to restart the log, a copy of this thread's would hold the checkpoint
    // lock that the restart needs.
    const auto asked = [this] { return stopping_ || (requested_ && !restart_wanted_); };
    if (!log_long) {
      wake_.wait(lock, asked);
    } else {
      // Commits too short of the threshold to ask for a copy still mean writes go on: the log
      // is cut back only after `pause_` without any.
      const std::uint64_t seen = commits_.load(std::memory_order_relaxed);
      if (!wake_.wait_for(lock, pause_, asked)) {
        if (restart_wanted_ || commits_.load(std::memory_order_relaxed) != seen) continue;
        lock.unlock();
        const auto cut = (*connection)->checkpoint_truncate();
        log_long = !cut || !*cut;
        lock.lock();
        continue;
      }
    }
    if (stopping_) break;
    // Cleared before the copy: a commit meanwhile asks again, and the log it added is copied on
    // the next round.
    requested_ = false;
    lock.unlock();
    const bool restart = copy_for_restart(**connection, database_fd);
    log_long = true;
    lock.lock();
    if (restart) restart_wanted_ = true;
  }
  lock.unlock();
  if (database_fd >= 0) ::close(database_fd);
}

}  // namespace kelpo::store::db
