#include "store/db/checkpointer.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/thread_name.hpp"

namespace kelpo::store::db {

namespace {

// The thread's connection only reads the file's settings: WAL is recorded in the file, and
// neither a busy timeout nor foreign keys matter to a checkpoint.
ConnectOptions for_checkpoints(ConnectOptions connect) {
  connect.create_if_missing = false;
  connect.journal_mode.reset();
  connect.busy_timeout.reset();
  connect.foreign_keys.reset();
  connect.synchronous = Synchronous::Normal;
  return connect;
}

// How much of the file's copied pages is sent to the disk at once before the next part: the
// writer's sync of its log queues behind no more than this of the thread's writes.
constexpr off_t kWriteBackStep = 1 << 20;

// Makes what copies wrote to the file durable: a step at a time, each written and waited for
// before the next is sent, then one sync for what is left (the file's size, the disk's cache),
// through SQLite's own file so that it syncs as SQLite's checkpoints do. A sync of the whole file
// at once would queue all of it, many MiB, ahead of every sync the writer asks for meanwhile.
void write_back_paced(int database_fd, sqlite3_file* database) {
  struct stat st {};
  if (::fstat(database_fd, &st) == 0) {
    for (off_t at = 0; at < st.st_size; at += kWriteBackStep) {
      (void)::sync_file_range(
          database_fd, at, kWriteBackStep,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
  }
  if (database != nullptr && database->pMethods != nullptr) {
    (void)database->pMethods->xSync(database, SQLITE_SYNC_NORMAL);
  } else {
    (void)::fdatasync(database_fd);
  }
}

// A read transaction on the log as it is: while it lasts, no writer starts the log again from its
// beginning (SQLite waits for every reader of a part of it), so the frames a copy has just put in
// the file stay in the log until they are durable there.
class LogPin {
 public:
  explicit LogPin(Connection* pin) : pin_(pin) {
    if (pin_ != nullptr && !pin_->execute_batch("BEGIN; SELECT 1 FROM sqlite_schema LIMIT 1")) {
      (void)pin_->execute_batch("ROLLBACK");
      pin_ = nullptr;
    }
  }
  ~LogPin() {
    if (pin_ != nullptr) (void)pin_->execute_batch("COMMIT");
  }
  LogPin(const LogPin&) = delete;
  LogPin& operator=(const LogPin&) = delete;
  // False when the pin could not be taken: a copy must not run unsynced then.
  bool held() const { return pin_ != nullptr; }

 private:
  Connection* pin_;
};

}  // namespace

Checkpointer::Checkpointer(ConnectOptions connect, int threshold_frames,
                           std::chrono::milliseconds pause, int sync_frames, int force_frames)
    : log_synced_(connect.synchronous == Synchronous::Full),
      connect_(for_checkpoints(std::move(connect))),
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
  if (!thread_.joinable())
    thread_ = std::thread([this] {
      core::name_this_thread("kelpo-checkpoint");
      run();
    });
  wake_.notify_one();
}

void Checkpointer::before_write(Connection& writer) {
  if (!restart_wanted_.load(std::memory_order_relaxed)) return;
  // A reader still on the old log stops the restart. Not waited for at first: the thread copies
  // what the writer adds meanwhile and asks again, so that a begin rarely waits for a reader.
  // But a log always read (each read a short one, though begun before the copy ended) would stop
  // every such attempt, and grow by every commit: after one stopped at once, the next waits for
  // the reads under way, a little; a read that outlasts that stops one attempt in two.
  const auto wait = readers_stopped_restart_ ? kRestartWait : std::chrono::milliseconds(0);
  const auto restarted = writer.checkpoint_restart(wait);
  readers_stopped_restart_ = restarted && !*restarted && wait.count() == 0;
  {
    std::lock_guard lock(mutex_);
    restart_wanted_ = false;
  }
  wake_.notify_one();
}

Result<WalFrames> Checkpointer::copy(Copier& copier) {
  if (copier.pin == nullptr) {
    auto copied = copier.connection->checkpoint_passive();
    // A passive copy that did not reach the log's end synced the log, not the file: past
    // `sync_frames` the copied pages are made durable here, so that the copy that reaches the
    // end has little to sync, and so is over before the next commit lands more often.
    if (copied && copied->copied < copied->logged && copied->logged > sync_frames_ &&
        copier.database_fd >= 0) {
      write_back_paced(copier.database_fd, copier.database);
    }
    return copied;
  }
  // The log is synced by every commit, so the copy syncs nothing itself (no sync of the log
  // beside the writer's appends to it, no sync of the whole file at once); the pin keeps the log
  // from starting again until the pages copied are durable in the file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogPin pin(copier.pin);
    if (!pin.held()) break;
    auto copied = copier.connection->checkpoint_passive();
    if (!copied) return copied;
    // Nothing copied at all: another checkpoint ran, or the pin began on a log copied to its end
    // (it then reads the file alone, which stops any copy): once more with a pin on the log.
    if (copied->logged == 0) continue;
    if (copied->copied > 0) write_back_paced(copier.database_fd, copier.database);
    return copied;
  }
  // No pin to be had: this copy syncs as SQLite's own do.
  (void)copier.connection->execute_batch("PRAGMA synchronous = NORMAL");
  auto copied = copier.connection->checkpoint_passive();
  (void)copier.connection->execute_batch("PRAGMA synchronous = OFF");
  return copied;
}

bool Checkpointer::copy_for_restart(Copier& copier) {
  // Past the writer's bound: rounds, each copying what the writer added during the last; a
  // round is about as long as the syncs it makes, so the log left shrinks to what the writer
  // adds in one.
  constexpr int kRounds = 8;
  int left_before = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto copied = copy(copier);
    // A copy that reached the log's end made all of it durable in the file: the writer's next
    // transaction starts it again by itself (a reader still on it stops that, and the next copy
    // tries again). The next commit asks for another copy.
    if (!copied || copied->logged <= force_frames_) return false;
    // What the writer would copy now: the log's length at its last commit past what is copied
    // (negative when the log began again meanwhile).
    const int left = log_frames_.load(std::memory_order_relaxed) - copied->copied;
    if (left <= kRestartLeft || (round > 0 && left >= left_before)) break;
    left_before = left;
  }
  // The copy's pages of the file are made durable here, off the writer's hold: the restart's
  // own sync of the file then writes only what it copies itself.
  if (copier.pin == nullptr && copier.database_fd >= 0)
    write_back_paced(copier.database_fd, copier.database);
  return true;
}

bool Checkpointer::cut_back(Copier& copier) {
  // Copied and made durable first, while writers go on: the cut, which holds the write lock,
  // then has nothing left to copy or sync unless a commit landed in between.
  if (!copy(copier)) return false;
  // The cut syncs what it copies itself before it empties the log.
  if (copier.pin != nullptr) (void)copier.connection->execute_batch("PRAGMA synchronous = NORMAL");
  const auto cut = copier.connection->checkpoint_truncate();
  if (copier.pin != nullptr) (void)copier.connection->execute_batch("PRAGMA synchronous = OFF");
  return cut && *cut;
}

void Checkpointer::run() {
  auto connection = Connection::open(connect_);
  if (!connection) {
    unavailable_ = true;
    return;
  }
  Copier copier{connection->get(), nullptr, -1};
  // Copies run unsynced only with a pin beside them; without one they sync as SQLite's do.
  std::unique_ptr<Connection> pin;
  if (log_synced_) {
    if (auto opened = Connection::open(connect_);
        opened && (*connection)->execute_batch("PRAGMA synchronous = OFF")) {
      pin = std::move(*opened);
      copier.pin = pin.get();
    }
  }
  // A descriptor of the database file for syncing it; none (an unusual file) leaves the sync
  // to SQLite's own checkpoints.
  copier.database_fd = ::open(connect_.path.c_str(), O_RDONLY | O_CLOEXEC);
  (void)sqlite3_file_control((*connection)->handle(), "main", SQLITE_FCNTL_FILE_POINTER,
                             &copier.database);
  if (copier.database_fd < 0 && copier.pin != nullptr) {
    (void)(*connection)->execute_batch("PRAGMA synchronous = NORMAL");
    copier.pin = nullptr;
    pin.reset();
  }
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
        log_long = !cut_back(copier);
        lock.lock();
        continue;
      }
    }
    if (stopping_) break;
    // Cleared before the copy: a commit meanwhile asks again, and the log it added is copied on
    // the next round.
    requested_ = false;
    lock.unlock();
    const bool restart = copy_for_restart(copier);
    log_long = true;
    lock.lock();
    if (restart) restart_wanted_ = true;
  }
  lock.unlock();
  if (copier.database_fd >= 0) ::close(copier.database_fd);
}

}  // namespace kelpo::store::db
