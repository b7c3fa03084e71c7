#include "store/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace kelpo::store::db {

using Clock = std::chrono::steady_clock;

struct IdleConnection {
  std::unique_ptr<Connection> connection;
  Clock::time_point created;
  Clock::time_point idle_since;
};

struct PoolState : std::enable_shared_from_this<PoolState> {
  PoolState(ConnectOptions connect, PoolOptions options)
      : connect(std::move(connect)), options(options) {}

  const ConnectOptions connect;
  const PoolOptions options;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<IdleConnection> idle;    // oldest return first
  std::deque<std::uint64_t> waiting;  // tickets of waiting callers, in arrival order
  std::uint64_t next_ticket = 0;
  std::size_t open = 0;  // idle + borrowed
  bool closed = false;

  bool expired(const IdleConnection& c, Clock::time_point now) const {
    return now - c.idle_since >= options.idle_timeout || now - c.created >= options.max_lifetime;
  }

  // Drops idle connections past their idle time or life. Called with the lock held.
  void reap(Clock::time_point now) {
    for (auto it = idle.begin(); it != idle.end();) {
      if (expired(*it, now)) {
        it = idle.erase(it);
        --open;
      } else {
        ++it;
      }
    }
  }

  void leave_queue(std::uint64_t ticket) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (*it == ticket) {
        waiting.erase(it);
        break;
      }
    }
  }

  Result<PooledConnection> acquire() {
    std::unique_lock lock(mutex);
    if (closed) return std::unexpected(Error::pool_closed());
    const std::uint64_t ticket = next_ticket++;
    waiting.push_back(ticket);
    const auto deadline = Clock::now() + options.acquire_timeout;
    for (;;) {
      if (closed) {
        leave_queue(ticket);
        changed.notify_all();
        return std::unexpected(Error::pool_closed());
      }
      if (waiting.front() == ticket) {
        reap(Clock::now());
        if (!idle.empty() || open < options.max_connections) break;
      }
      if (changed.wait_until(lock, deadline) == std::cv_status::timeout &&
          Clock::now() >= deadline) {
        const bool my_turn =
            waiting.front() == ticket && (!idle.empty() || open < options.max_connections);
        if (!my_turn) {
          leave_queue(ticket);
          changed.notify_all();
          return std::unexpected(Error::pool_timed_out());
        }
      }
    }
    waiting.pop_front();

    std::optional<IdleConnection> reused;
    if (!idle.empty()) {
      reused = std::move(idle.front());
      idle.pop_front();
    } else {
      ++open;  // reserve the slot for a new connection
    }
    lock.unlock();
    changed.notify_all();

    if (reused) {
      if (reused->connection->ping()) {
        return PooledConnection(shared_from_this(), std::move(reused->connection), reused->created);
      }
      reused->connection.reset();  // broken: replaced below in the same slot
    }
    auto fresh = Connection::open(connect);
    if (!fresh) {
      std::lock_guard relock(mutex);
      --open;
      changed.notify_all();
      return std::unexpected(std::move(fresh).error());
    }
    return PooledConnection(shared_from_this(), std::move(*fresh), Clock::now());
  }

  void give_back(std::unique_ptr<Connection> connection, Clock::time_point created) {
    // A transaction left open by its user must not leak into the next borrower.
    if (!connection->in_autocommit()) (void)connection->execute_batch("ROLLBACK");
    const auto now = Clock::now();
    std::unique_lock lock(mutex);
    if (closed || now - created >= options.max_lifetime) {
      --open;
      lock.unlock();
      connection.reset();
    } else {
      idle.push_back(IdleConnection{std::move(connection), created, now});
      reap(now);
      lock.unlock();
    }
    changed.notify_all();
  }
};

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      created_(other.created_) {}

PooledConnection::~PooledConnection() {
  if (pool_ && connection_) pool_->give_back(std::move(connection_), created_);
}

Result<Pool> Pool::open(ConnectOptions connect, PoolOptions options) {
  if (options.max_connections == 0) core::fault("a pool needs at least one connection");
  auto state = std::make_shared<PoolState>(std::move(connect), options);
  auto first = Connection::open(state->connect);
  if (!first) return std::unexpected(std::move(first).error());
  const auto now = Clock::now();
  state->idle.push_back(IdleConnection{std::move(*first), now, now});
  state->open = 1;
  return Pool(std::move(state));
}

Result<PooledConnection> Pool::acquire() const { return state_->acquire(); }

void Pool::close() const {
  std::deque<IdleConnection> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->open -= state_->idle.size();
    dropped.swap(state_->idle);
  }
  state_->changed.notify_all();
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
