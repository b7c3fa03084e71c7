#include "store/db/checkpointer.hpp"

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
                           std::chrono::milliseconds pause, int restart_frames)
    : connect_(for_checkpoints(std::move(connect))),
      threshold_frames_(threshold_frames),
      pause_(pause),
      restart_frames_(restart_frames) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::committed(Connection& writer, int frames) {
  if (frames < threshold_frames_) return;
  if (unavailable_.load(std::memory_order_relaxed)) {
    (void)writer.checkpoint_passive();
    if (frames > restart_frames_) restart_wanted_ = true;
    return;
  }
  if (requested_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void Checkpointer::before_write(Connection& writer) {
  if (!restart_wanted_.load(std::memory_order_relaxed)) return;
  // Busy (a reader stayed on the old log longer than the wait) leaves it wanted: the next
  // transaction's begin tries again, and this thread copies nothing meanwhile.
  const auto restarted = writer.checkpoint_restart(kRestartWait);
  if (restarted && !*restarted) return;
  {
    std::lock_guard lock(mutex_);
    restart_wanted_ = false;
  }
  wake_.notify_one();
}

void Checkpointer::run() {
  auto connection = Connection::open(connect_);
  if (!connection) {
    unavailable_ = true;
    return;
  }
  std::unique_lock lock(mutex_);
  bool log_long = false;  // copied passively since the log was last cut back
  for (;;) {
    // While the writer is to restart the log, a copy of this thread's would hold the checkpoint
    // lock that the restart needs.
    const auto asked = [this] { return stopping_ || (requested_ && !restart_wanted_); };
    if (!log_long) {
      wake_.wait(lock, asked);
    } else if (!wake_.wait_for(lock, pause_, asked)) {
      lock.unlock();
      const auto cut = (*connection)->checkpoint_truncate();
      log_long = !cut || !*cut;
      lock.lock();
      continue;
    }
    if (stopping_) return;
    // Cleared before the copy: a commit meanwhile asks again, and the log it added is copied on
    // the next round.
    requested_ = false;
    lock.unlock();
    const auto copied = (*connection)->checkpoint_passive();
    if (copied && copied->logged > restart_frames_) restart_wanted_ = true;
    log_long = true;
    lock.lock();
  }
}

}  // namespace kelpo::store::db
