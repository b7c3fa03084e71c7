#include "store/db/pool.hpp"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelpo::store::db {

using Clock = std::chrono::steady_clock;

struct IdleConnection {
  std::unique_ptr<Connection> connection;
  Clock::time_point created;
  Clock::time_point idle_since;
};

// A caller waiting for a connection: woken alone, with a connection, with leave to open one, or
// (first in line) to take a returned connection from the idle list if nobody took it first.
struct Waiter {
  std::condition_variable wake;
  std::optional<IdleConnection> handed;
  bool may_open = false;  // a slot was freed for it: it opens a new connection
  bool closed = false;
  bool passed_over = false;  // a caller already running took the connection it was woken for
};

struct PoolState : std::enable_shared_from_this<PoolState> {
  PoolState(ConnectOptions connect, PoolOptions options)
      : connect(std::move(connect)), options(std::move(options)) {}

  const ConnectOptions connect;
  const PoolOptions options;

  mutable std::mutex mutex;
  std::vector<IdleConnection> idle;  // the most recently returned last
  std::deque<Waiter*> waiting;       // in arrival order
  std::size_t open = 0;              // idle + borrowed + being opened
  bool closed = false;

  // Borrowed connections by the thread that borrowed them; apart from `mutex`, so a count never
  // waits behind a caller queued for a connection.
  mutable std::mutex holders_mutex;
  std::unordered_map<std::thread::id, std::size_t> holders;

  // Every lease handed out since the pool opened.
  std::atomic<std::uint64_t> leases{0};

  void lent(std::thread::id holder) {
    leases.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(holders_mutex);
    ++holders[holder];
  }
  // A thread's entry stays at zero: there are as many as threads that ever read, and a lease
  // then costs no allocation.
  void returned(std::thread::id holder) {
    std::lock_guard lock(holders_mutex);
    --holders[holder];
  }
  std::size_t held_by(std::thread::id holder) const {
    std::lock_guard lock(holders_mutex);
    const auto at = holders.find(holder);
    return at == holders.end() ? 0 : at->second;
  }

  bool expired(const IdleConnection& c, Clock::time_point now) const {
    return now - c.idle_since >= options.idle_timeout || now - c.created >= options.max_lifetime;
  }

  Result<std::unique_ptr<Connection>> open_connection() const {
    auto fresh = Connection::open(connect);
    if (fresh && options.on_open) options.on_open(**fresh);
    return fresh;
  }

  Result<PooledConnection> acquire() {
    std::vector<IdleConnection> stale;  // closed after the lock is released
    std::unique_lock lock(mutex);
    if (closed) return std::unexpected(Error::pool_closed());
    std::optional<IdleConnection> reused;
    bool may_open = false;
    // An idle connection is taken at once even while others wait (see give_back).
    if (!idle.empty() || waiting.empty()) {
      const auto now = Clock::now();
      while (!idle.empty() && !reused) {
        if (expired(idle.back(), now)) {
          stale.push_back(std::move(idle.back()));
          --open;
        } else {
          reused = std::move(idle.back());
        }
        idle.pop_back();
      }
      // Taking the last idle connection while others wait takes it from the first of them.
      if (reused && idle.empty() && !waiting.empty()) waiting.front()->passed_over = true;
      if (!reused && open < options.max_connections) {
        ++open;  // the slot is reserved for the connection opened below
        may_open = true;
      }
    }
    if (!reused && !may_open) {
      Waiter me;
      waiting.push_back(&me);
      const auto deadline = Clock::now() + options.acquire_timeout;
      while (!me.handed && !me.may_open && !me.closed) {
        if (me.wake.wait_until(lock, deadline) == std::cv_status::timeout) break;
        if (me.handed || me.may_open || me.closed) continue;
        if (waiting.front() == &me && !idle.empty()) {
          waiting.pop_front();
          me.handed = std::move(idle.back());
          idle.pop_back();
          wake_first_for_idle();
        }
      }
      if (!me.handed && !me.may_open) {
        std::erase(waiting, &me);
        wake_first_for_idle();
        if (me.closed) return std::unexpected(Error::pool_closed());
        return std::unexpected(Error::pool_timed_out());
      }
      reused = std::move(me.handed);
      may_open = me.may_open;
    }
    lock.unlock();
    stale.clear();

    if (reused) {
      if (!expired(*reused, Clock::now())) {
        return PooledConnection(shared_from_this(), std::move(reused->connection), reused->created);
      }
      reused->connection.reset();  // too old by now: replaced below in the same slot
    }
    auto fresh = open_connection();
    if (!fresh) {
      release_slot();
      return std::unexpected(std::move(fresh).error());
    }
    return PooledConnection(shared_from_this(), std::move(*fresh), Clock::now());
  }

  // Wakes the first waiter for a connection left idle: on every return, and again when a waiter
  // leaves the queue (two connections returned in a row both woke the same first waiter, so the
  // next one is woken for what is still idle). Called with the mutex held.
  void wake_first_for_idle() {
    if (!idle.empty() && !waiting.empty()) waiting.front()->wake.notify_one();
  }

  // A slot given up (its connection closed or never opened): the first waiter may open one.
  void release_slot() {
    std::lock_guard lock(mutex);
    if (!closed && !waiting.empty()) {
      Waiter* next = waiting.front();
      waiting.pop_front();
      next->may_open = true;
      next->wake.notify_one();
      return;
    }
    --open;
  }

  void give_back(std::unique_ptr<Connection> connection, Clock::time_point created) {
    // A transaction left open by its user must not leak into the next borrower.
    if (!connection->in_autocommit()) (void)connection->run_control(ControlKey{}, "ROLLBACK");
    const auto now = Clock::now();
    if (connection->broken() || now - created >= options.max_lifetime) {
      connection.reset();
      release_slot();
      return;
    }
    std::unique_lock lock(mutex);
    if (closed) {
      --open;
      lock.unlock();
      return;  // the connection closes as it goes out of scope
    }
    // The first waiter is woken, but the connection stays free until it runs: a caller already
    // running may take it sooner than a sleeping thread wakes up, and with one writer connection
    // that wake-up would otherwise stand between every two writes. A waiter passed over once
    // that way is handed the next connection directly, so none waits behind more than one.
    if (!waiting.empty() && waiting.front()->passed_over) {
      Waiter* next = waiting.front();
      waiting.pop_front();
      next->handed = IdleConnection{std::move(connection), created, now};
      next->wake.notify_one();
      return;
    }
    idle.push_back(IdleConnection{std::move(connection), created, now});
    wake_first_for_idle();
  }
};

PooledConnection::PooledConnection(std::shared_ptr<PoolState> pool,
                                   std::unique_ptr<Connection> connection,
                                   std::chrono::steady_clock::time_point created)
    : pool_(std::move(pool)),
      connection_(std::move(connection)),
      created_(created),
      holder_(std::this_thread::get_id()) {
  pool_->lent(holder_);
}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      created_(other.created_),
      holder_(other.holder_) {}

PooledConnection::~PooledConnection() {
  if (pool_ && connection_) {
    pool_->returned(holder_);
    pool_->give_back(std::move(connection_), created_);
  }
}

const ConnectOptions& Pool::connect_options() const { return state_->connect; }

Result<Pool> Pool::open(ConnectOptions connect, PoolOptions options) {
  if (options.max_connections == 0) core::fault("a pool needs at least one connection");
  auto state = std::make_shared<PoolState>(std::move(connect), std::move(options));
  auto first = state->open_connection();
  if (!first) return std::unexpected(std::move(first).error());
  const auto now = Clock::now();
  state->idle.push_back(IdleConnection{std::move(*first), now, now});
  state->open = 1;
  return Pool(std::move(state));
}

Result<PooledConnection> Pool::acquire() const { return state_->acquire(); }

std::uint64_t Pool::leases() const { return state_->leases.load(std::memory_order_relaxed); }

void Pool::release_idle_memory() const {
  std::lock_guard lock(state_->mutex);
  for (const IdleConnection& idle : state_->idle) {
    sqlite3_db_release_memory(idle.connection->handle());
  }
}

std::size_t Pool::held_by_this_thread() const {
  return state_->held_by(std::this_thread::get_id());
}

void Pool::close() const {
  std::vector<IdleConnection> dropped;
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->open -= state_->idle.size();
  dropped.swap(state_->idle);
  for (Waiter* waiter : state_->waiting) {
    waiter->closed = true;
    waiter->wake.notify_one();
  }
  state_->waiting.clear();
}

bool Pool::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::size_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

std::size_t Pool::waiting_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.size();
}

}  // namespace kelpo::store::db
