#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "store/db/connection.hpp"

namespace kelpo::store::db {

struct PoolOptions {
  std::uint32_t max_connections = 4;
  // A caller waits at most this long for a free connection, then gets PoolTimedOut.
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  // Idle connections older than this (since their last return) are closed, not handed out.
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  // Connections older than this are closed and replaced.
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
  // Runs on every connection the pool opens, before its first use (hooks, watches).
  std::function<void(Connection&)> on_open;
};

struct PoolState;

// A connection borrowed from the pool; goes back when dropped. Converts to Connection&. It
// counts as held by the thread that borrowed it until it goes back (Pool::held_by_this_thread).
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) = delete;
  PooledConnection(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& connection() { return *connection_; }
  Connection* operator->() { return connection_.get(); }
  Connection& operator*() { return *connection_; }
  operator Connection&() { return *connection_; }

  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    return connection_->query(sql, args...);
  }

 private:
  friend struct PoolState;
  PooledConnection(std::shared_ptr<PoolState> pool, std::unique_ptr<Connection> connection,
                   std::chrono::steady_clock::time_point created);

  std::shared_ptr<PoolState> pool_;
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point created_;
  std::thread::id holder_;
};

// At most `max_connections` connections to one database file. Copies share the same pool; it
// closes when the last copy and the last borrowed connection are gone.
//
// A free connection is handed out at once, the most recently returned first (its statement and
// page caches are warm), even while others wait. Only when none is free and no new one may be
// opened does a caller wait; waiting callers are served in arrival order, the first woken alone
// when a connection comes back. A caller already running may take that connection before the
// woken one runs; the one passed over is then handed the next directly, so a waiter lets at
// most one newcomer ahead. A connection is not probed on reuse: one that a statement reported
// broken (Connection::broken) is closed on return and its place given to a new one.
class Pool {
 public:
  // Opens one connection at once (proving the file opens with these settings) and keeps it.
  static Result<Pool> open(ConnectOptions connect, PoolOptions options);

  Result<PooledConnection> acquire() const;
  // The settings every connection of the pool opens with.
  const ConnectOptions& connect_options() const;
  // The same for every copy of this pool, and for no other pool.
  const void* identity() const { return state_.get(); }

  // A single statement on a connection of its own, held until the query is gone:
  //   auto n = pool.query("SELECT COUNT(*) FROM staff").fetch_scalar<std::int64_t>();
  template <class... Args>
  Query query(std::string_view sql, const Args&... args) const {
    auto lease = acquire();
    if (!lease) return failed_query(std::move(lease).error());
    auto shared = std::make_shared<PooledConnection>(std::move(*lease));
    Connection& connection = shared->connection();
    return make_query(connection, sql, std::move(shared), args...);
  }

  // Closes idle connections now and refuses new acquisitions; borrowed ones close on return.
  void close() const;
  // For a quiet process: has every idle connection give back the page cache memory it holds
  // (the pages a busy moment read), so that the heap pages under it can return to the system.
  // Closes none: a connection is a descriptor, and one closed to save memory may not be opened
  // again while a flood of sockets holds every descriptor. Any thread.
  void release_idle_memory() const;
  bool is_closed() const;
  // Connections currently open (idle or borrowed) and idle.
  std::size_t size() const;
  std::size_t idle_count() const;
  // Callers waiting for a connection.
  std::size_t waiting_count() const;
  // Connections the calling thread has borrowed and not given back (single statements and
  // snapshots included): what a caller checks before a commit that may wait for other writers,
  // which may in turn wait for a connection of this pool.
  std::size_t held_by_this_thread() const;
  // The leases handed out since the pool opened, single statements and snapshots included:
  // what a test counts around one piece of work to see how many connections it took.
  std::uint64_t leases() const;

 private:
  explicit Pool(std::shared_ptr<PoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<PoolState> state_;
};

}  // namespace kelpo::store::db
