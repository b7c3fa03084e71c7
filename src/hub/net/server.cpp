#include "hub/net/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "core/thread_name.hpp"
#include "hub/containment.hpp"
#include "hub/log.hpp"
#include "hub/net/connection_budget.hpp"
#include "hub/net/server_connection.hpp"
#include "hub/net/server_listener.hpp"
#include "hub/net/server_session.hpp"
#include "hub/net/server_tls.hpp"
#include "hub/net/websocket_host.hpp"

// The runtime's threads, the listeners and their accept loops; each accepted connection runs its
// session (server_session.cpp).
namespace kelpo::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

using namespace std::chrono_literals;

constexpr auto kHandshakeTimeout = 10s;  // a TLS client that stalls longer is dropped
constexpr auto kTlsCloseTimeout = 5s;
// With no descriptor free, accepting again at once only spins: the listener waits this long,
// while connections end and free theirs.
constexpr auto kAcceptPause = 200ms;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

ServerRuntime::Impl::Impl(std::size_t io_count, std::size_t handler_count)
    : io(static_cast<int>(io_count)),
      work(io.get_executor()),
      inline_room(io_count > 0 ? io_count - 1 : 0) {
  for (std::size_t i = 0; i < io_count; ++i) io_threads.emplace_back([this] { run_io(); });
  for (std::size_t i = 0; i < handler_count; ++i) {
    handler_threads.emplace_back([this] {
      core::name_this_thread("kelpo-handler");
      handlers.attach();
    });
  }
}

void ServerRuntime::Impl::run_io() {
  core::name_this_thread("kelpo-io");
  while (contain(
      "connection",
      [&] {
        io.run();
        return false;
      },
      [] { return true; })) {
  }
}

ServerRuntime::Impl::~Impl() {
  work.reset();
  io.stop();
  for (auto& t : io_threads) t.join();
  handlers.stop();
  for (auto& t : handler_threads) t.join();
  handlers.join();
}

template <class Socket>
std::shared_ptr<Connection> ListenerState::admit(const Socket& socket) {
  auto conn = std::make_shared<Connection>();
  if (!budget) return conn;
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return nullptr;  // already gone
  conn->peer = remote.address().to_string();
  std::lock_guard lock(mutex);
  const auto verdict = budget->judge(conn->peer);
  tell_crowding(verdict);
  if (!verdict.admit) return nullptr;
  if (verdict.evict) evict(*verdict.evict);
  conn->budget_id = budget->take(conn->peer);
  conn->counted = true;
  counted.emplace(conn->budget_id, conn);
  conn->on_device = [weak_self = weak_from_this(),
                     weak_conn = std::weak_ptr<Connection>(conn)](const std::string& device) {
    const auto self = weak_self.lock();
    const auto c = weak_conn.lock();
    if (!self || !c) return true;
    const std::lock_guard guard(self->mutex);
    if (!c->counted) return true;  // given up already: nothing more to keep
    return self->budget->requested(c->budget_id, device);
  };
  return conn;
}

void ListenerState::add(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(mutex);
  connections.insert(c);
  // Given up for a newcomer before it was tracked.
  if (c->evicted) c->drop();
}

void ListenerState::remove(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(mutex);
  if (c->counted) {
    budget->release(c->budget_id);
    counted.erase(c->budget_id);
  }
  c->counted = false;
  connections.erase(c);
  changed.notify_all();
}

void ListenerState::close_acceptor() {
  asio::post(strand, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor.close(ignored);
    self->accept_pause.cancel();
  });
}

void ListenerState::evict(ConnectionBudget::Id id) {
  budget->release(id);
  const auto it = counted.find(id);
  if (it == counted.end()) return;
  const auto victim = it->second.lock();
  counted.erase(it);
  if (!victim) return;
  victim->counted = false;
  victim->evicted = true;
  if (connections.contains(victim)) victim->drop();
}

void ListenerState::drop_device(const std::string& device) {
  std::lock_guard lock(mutex);
  if (!budget) return;
  budget->forget(device);
  for (const auto id : budget->proved_by(device)) {
    budget->release(id);
    const auto it = counted.find(id);
    if (it == counted.end()) continue;
    const auto victim = it->second.lock();
    counted.erase(it);
    if (!victim) continue;
    victim->counted = false;
    victim->close_soon();
  }
}

void ListenerState::hint(const std::vector<std::pair<std::string, std::string>>& sightings) {
  std::lock_guard lock(mutex);
  for (const auto& [address, device] : sightings) {
    if (budget) {
      budget->hint(address, device);
    } else {
      hinted_before.emplace_back(address, device);
    }
  }
}

void ListenerState::tell_crowding(const ConnectionBudget::Verdict& verdict) {
  if (verdict.admit && !verdict.evict) return;
  const auto before = crowding.note(verdict.admit, std::chrono::steady_clock::now());
  if (!before) return;
  const auto& limits = budget->limits();
  boost::system::error_code ignored;
  const auto port = acceptor.local_endpoint(ignored).port();
  if (before->refused + before->evicted == 0) {
    logger()->warn(
        "port {} holds all the connections it takes ({}, {} of them for addresses without a "
        "device's token): newcomers are refused, or let in in place of connections that never "
        "sent a request (one line for each burst)",
        port, limits.total, budget->untrusted_share());
  } else {
    logger()->warn(
        "port {} holds all the connections it takes again (the burst before refused {} and "
        "closed {} connections that never sent a request)",
        port, before->refused, before->evicted);
  }
}

void ListenerState::tell_late_body() {
  std::optional<BurstLog::Tally> before;
  {
    std::lock_guard lock(mutex);
    before = late_bodies.note(false, std::chrono::steady_clock::now());
  }
  if (!before) return;
  const auto held = held_bodies->counts();
  logger()->info(
      "requests answered 408: their bodies did not arrive within {} s (one line for each burst "
      "of them; the burst before: {}); unfinished bodies hold {} bytes, {} of them without a "
      "device's token",
      std::chrono::duration_cast<std::chrono::seconds>(limits.body_timeout).count(),
      before->refused, held.all, held.tokenless);
}

namespace {

// One connection in its listener's set, for as long as its coroutine frame lives: also when an
// exception ends it, or its frame is destroyed with a handler that threw, so a graceful stop never
// waits for it in vain.
class Tracked {
 public:
  Tracked(std::shared_ptr<ListenerState> self, std::shared_ptr<Connection> conn,
          beast::tcp_stream& lowest)
      : self_(std::move(self)), conn_(std::move(conn)) {
    const auto exec = lowest.get_executor();
    const auto weak = std::weak_ptr<Connection>(conn_);
    conn_->cancel = [&lowest, exec, weak] {
      asio::post(exec, [&lowest, weak] {
        const auto conn = weak.lock();
        if (!conn) return;
        if (conn->on_stop) {
          conn->on_stop();
        } else {
          lowest.cancel();
        }
      });
    };
    conn_->drop = [&lowest, exec, weak] {
      asio::post(exec, [&lowest, weak] {
        if (weak.lock()) lowest.close();
      });
    };
    self_->add(conn_);
  }
  ~Tracked() { self_->remove(conn_); }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  const std::shared_ptr<Connection>& conn() const { return conn_; }

 private:
  std::shared_ptr<ListenerState> self_;
  std::shared_ptr<Connection> conn_;
};

asio::awaitable<void> plain_connection(std::shared_ptr<ListenerState> self, tcp::socket socket,
                                       std::shared_ptr<Connection> conn) {
  beast::tcp_stream stream(std::move(socket));
  const Tracked tracked(self, std::move(conn), stream);
  co_await serve_connection(self, stream, tracked.conn(), std::nullopt, false);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> tls_connection(std::shared_ptr<ListenerState> self, tcp::socket socket,
                                     std::shared_ptr<Connection> conn) {
  std::optional<std::string> peer = conn->peer;
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *self->tls);
  const Tracked tracked(self, std::move(conn), beast::get_lowest_layer(stream));
  beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
  auto [hs_ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  if (!hs_ec) {
    co_await serve_connection(self, stream, tracked.conn(), peer, true);
    beast::get_lowest_layer(stream).expires_after(kTlsCloseTimeout);
    co_await stream.async_shutdown(kTuple);
  }
}

bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

asio::awaitable<void> accept_loop(std::shared_ptr<ListenerState> self, bool use_tls) {
  // However the loop ends, a graceful stop must not wait for it.
  const auto ended = [](ListenerState* state) {
    std::lock_guard lock(state->mutex);
    state->accepting = false;
    state->changed.notify_all();
  };
  const std::unique_ptr<ListenerState, decltype(ended)> accepting(self.get(), ended);
  bool short_of_descriptors = false;  // told once for each run of failed accepts
  for (;;) {
    auto [ec, socket] =
        co_await self->acceptor.async_accept(asio::make_strand(self->runtime.io), kTuple);
    if (!self->acceptor.is_open()) break;
    if (out_of_descriptors(ec)) {
      // The pending connection stays in the backlog; it is taken once a descriptor is free.
      if (!short_of_descriptors) {
        boost::system::error_code ignored;
        logger()->warn("no file descriptor left for a connection on port {}: accepting paused ({})",
                       self->acceptor.local_endpoint(ignored).port(), ec.message());
      }
      short_of_descriptors = true;
      self->accept_pause.expires_after(kAcceptPause);
      co_await self->accept_pause.async_wait(kTuple);
      continue;
    }
    // Other accept errors (a client that gave up) are dropped.
    if (ec) continue;
    short_of_descriptors = false;
    auto conn = self->admit(socket);
    if (!conn) continue;  // no place for it: the socket closes here
    auto exec = socket.get_executor();
    // A connection that throws ends alone; LogFailure tells it once.
    if (use_tls) {
      asio::co_spawn(exec, tls_connection(self, std::move(socket), std::move(conn)),
                     LogFailure{"connection"});
    } else {
      asio::co_spawn(exec, plain_connection(self, std::move(socket), std::move(conn)),
                     LogFailure{"connection"});
    }
  }
}

class AsioListener final : public Listener {
 public:
  explicit AsioListener(std::shared_ptr<ListenerState> state) : state_(std::move(state)) {}
  ~AsioListener() override { abort(); }

  std::string address() const override {
    boost::system::error_code ec;
    const auto ep = state_->acceptor.local_endpoint(ec);
    return ep.address().to_string() + ":" + std::to_string(ep.port());
  }
  std::uint16_t port() const override {
    boost::system::error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
  }

  void serve_plain(Dispatch dispatch) override { start(std::move(dispatch), false); }

  std::expected<void, std::string> serve_tls(const tls::TlsIdentity& identity, Dispatch dispatch,
                                             ConnectionLimits limits) override {
    auto config = tls::server_config(identity);
    if (!config) return std::unexpected(config.error());
    state_->tls = std::move(*config);
    {
      std::lock_guard lock(state_->mutex);
      state_->budget.emplace(limits);
      for (const auto& [address, device] : state_->hinted_before) {
        state_->budget->hint(address, device);
      }
      state_->hinted_before.clear();
    }
    start(std::move(dispatch), true);
    return {};
  }

  void set_websocket_host(std::shared_ptr<WebSocketHost> host) override {
    state_->websocket = std::move(host);
  }

  void abort() override { state_->close_acceptor(); }

  std::function<void(const std::string&)> device_revoked() override {
    return [weak = std::weak_ptr<ListenerState>(state_)](const std::string& device) {
      if (const auto state = weak.lock()) state->drop_device(device);
    };
  }

  void hint_addresses(const std::vector<std::pair<std::string, std::string>>& sightings) override {
    state_->hint(sightings);
  }

  h2::HeldBodies::Counts held_bodies() const override { return state_->held_bodies->counts(); }

  void stop_and_wait() override {
    state_->stopping = true;
    state_->close_acceptor();
    std::unique_lock lock(state_->mutex);
    for (const auto& conn : state_->connections) {
      if (conn->idle) conn->cancel();
    }
    state_->changed.wait(lock, [&] { return !state_->accepting && state_->connections.empty(); });
  }

 private:
  void start(Dispatch dispatch, bool use_tls) {
    state_->dispatch = std::move(dispatch);
    {
      std::lock_guard lock(state_->mutex);
      state_->accepting = true;
    }
    asio::co_spawn(state_->strand, accept_loop(state_, use_tls), LogFailure{"listener"});
  }

  std::shared_ptr<ListenerState> state_;
};

}  // namespace

ServerRuntime::ServerRuntime(std::size_t io_threads, std::size_t handler_threads)
    : impl_(std::make_unique<Impl>(io_threads, handler_threads)) {}

ServerRuntime::~ServerRuntime() = default;

std::expected<std::unique_ptr<Listener>, std::string> ServerRuntime::bind(const std::string& host,
                                                                          std::uint16_t port,
                                                                          ServerLimits limits) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected("invalid address " + host + ": " + ec.message());
  auto state = std::make_shared<ListenerState>(*impl_, limits);
  const tcp::endpoint endpoint(address, port);
  auto& acceptor = state->acceptor;
  const auto where = host + ":" + std::to_string(port);
  if (acceptor.open(endpoint.protocol(), ec); ec) {
    return std::unexpected("cannot open " + where + ": " + ec.message());
  }
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected("cannot set up " + where + ": " + ec.message());
  }
  if (acceptor.bind(endpoint, ec); ec) {
    return std::unexpected("cannot bind " + where + ": " + ec.message());
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected("cannot listen on " + where + ": " + ec.message());
  }
  acceptor.local_endpoint(ec);
  if (ec) return std::unexpected("cannot read the address of " + where + ": " + ec.message());
  return std::make_unique<AsioListener>(std::move(state));
}

}  // namespace kelpo::hub
