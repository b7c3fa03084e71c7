#include "hub/net/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hub/api/api_error.hpp"
#include "hub/api/json_body.hpp"
#include "hub/containment.hpp"
#include "hub/log.hpp"
#include "hub/net/connection_budget.hpp"
#include "hub/net/server_connection.hpp"
#include "hub/net/server_h2.hpp"
#include "hub/net/server_linger.hpp"
#include "hub/net/server_parser.hpp"
#include "hub/net/server_tls.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using namespace std::chrono_literals;

constexpr auto kHandshakeTimeout = 10s;  // a TLS client that stalls longer is dropped
constexpr auto kIdleTimeout = 60s;       // waiting for (the head of) the next request
constexpr auto kTransferTimeout = 60s;   // reading a body, writing an answer
constexpr auto kTlsCloseTimeout = 5s;
// The head of a request, and its trailer with it, may hold this much. A connection's read buffer
// holds no more either: Beast looks for the end of a trailer or of a chunk's size line without a
// limit of its own.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// With no descriptor free, accepting again at once only spins: the listener waits this long,
// while connections end and free theirs.
constexpr auto kAcceptPause = 200ms;
// A full network listener's refusals and evictions are told once for each burst of them; a
// burst ends after this long without one.
constexpr auto kCrowdedQuiet = 10s;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The answer when a request fails outside its handler, or a dispatch throws instead of
// answering (the router contains its handlers; this is the last guard so a request whose answer
// can still be written never goes unanswered).
Response internal_error_response() { return error::internal_error(); }

// Whether an answer can still follow a failed read: not when the client closed, nor when the
// transport failed or timed out (those errors are not the parser's).
bool answerable(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool fields_too_large(const boost::system::error_code& ec) {
  return ec == http::error::header_limit || ec == http::error::buffer_overflow;
}

std::optional<Response> refusal(const ApiError& error, const boost::system::error_code& ec) {
  logger()->info("request refused with {}: {}", error.status, ec.message());
  return error.into_response();
}

ApiError header_fields_too_large() {
  return ApiError(431, "headers_too_large", "The request's header fields are too large");
}

// The answer to a request head the parser refused, or nothing when none can be written.
std::optional<Response> head_refusal(const boost::system::error_code& ec) {
  if (!answerable(ec)) return std::nullopt;
  return refusal(fields_too_large(ec)
                     ? header_fields_too_large()
                     : ApiError(400, "bad_request", "The request is not valid HTTP/1.1"),
                 ec);
}

// The answer to a body that failed to read after a sound head, or nothing when none can be
// written. A trailer shares the head's limit on header fields, so it is refused as the head is.
std::optional<Response> body_refusal(const boost::system::error_code& ec) {
  if (!answerable(ec)) return std::nullopt;
  return refusal(
      fields_too_large(ec) ? header_fields_too_large() : body_buffer_error(400, ec.message()), ec);
}

}  // namespace

struct ServerRuntime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::thread_pool handlers;
  std::vector<std::thread> io_threads;
  // How many more I/O threads may run a handler now. One I/O thread never does, so sockets are
  // served whatever the handlers block on.
  std::atomic<std::size_t> inline_room;

  Impl(std::size_t io_count, std::size_t handler_count)
      : io(static_cast<int>(io_count)),
        work(io.get_executor()),
        handlers(handler_count),
        inline_room(io_count > 0 ? io_count - 1 : 0) {
    for (std::size_t i = 0; i < io_count; ++i) io_threads.emplace_back([this] { run_io(); });
  }

  // An exception thrown by an I/O handler (a step of some connection's read, say) leaves
  // io_context::run on its thread. The connection of that handler is destroyed with it; the
  // thread logs it once and runs on for every other connection.
  void run_io() {
    while (contain(
        "connection",
        [&] {
          io.run();
          return false;
        },
        [] { return true; })) {
    }
  }

  ~Impl() {
    work.reset();
    io.stop();
    for (auto& t : io_threads) t.join();
    handlers.stop();
    handlers.join();
  }
};

namespace {

struct ListenerState : std::enable_shared_from_this<ListenerState> {
  ServerRuntime::Impl& runtime;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;
  Dispatch dispatch;
  std::shared_ptr<WebSocketHost> websocket;
  std::shared_ptr<asio::ssl::context> tls;

  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::shared_ptr<Connection>> connections;
  // The network listener's bound on its connections; none on the loopback listener.
  std::optional<ConnectionBudget> budget;
  // The connections the budget counts, by their entry there.
  std::map<ConnectionBudget::Id, std::weak_ptr<Connection>> counted;
  BurstLog crowding{kCrowdedQuiet};
  // The body bytes each paired device holds in the HTTP/2 streams of this listener.
  std::shared_ptr<h2::HeldBodies> held_bodies = std::make_shared<h2::HeldBodies>();
  bool accepting = false;

  ListenerState(ServerRuntime::Impl& rt)
      : runtime(rt), strand(asio::make_strand(rt.io)), acceptor(strand), accept_pause(strand) {}

  // The connection an accepted socket becomes, or nothing when the budget leaves it no place.
  template <class Socket>
  std::shared_ptr<Connection> admit(const Socket& socket) {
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
    conn->on_request = [weak_self = weak_from_this(),
                        weak_conn = std::weak_ptr<Connection>(conn)](bool device) {
      const auto self = weak_self.lock();
      const auto c = weak_conn.lock();
      if (!self || !c) return;
      const std::lock_guard guard(self->mutex);
      if (c->counted) self->budget->requested(c->budget_id);
      if (device) self->budget->trust(c->peer);
    };
    return conn;
  }

  void add(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    connections.insert(c);
    // Given up for a newcomer before it was tracked.
    if (c->evicted) c->drop();
  }
  void remove(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    if (c->counted) {
      budget->release(c->budget_id);
      counted.erase(c->budget_id);
    }
    c->counted = false;
    connections.erase(c);
    changed.notify_all();
  }
  void close_acceptor() {
    asio::post(strand, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor.close(ignored);
      self->accept_pause.cancel();
    });
  }

 private:
  // Gives up a connection the budget chose; it is closed at once when tracked already, else as
  // soon as it is. Called under the lock.
  void evict(ConnectionBudget::Id id) {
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

  // A full listener refuses newcomers or closes idle connections for them, all the time under a
  // flood: one line tells each burst of that. Called under the lock.
  void tell_crowding(const ConnectionBudget::Verdict& verdict) {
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
};

// The head of a request; its body follows once the head is admitted.
Request to_request(const http::request<http::string_body>& in,
                   const std::optional<std::string>& peer, bool from_network) {
  Request req;
  req.method_name = std::string(in.method_string());
  req.method = method_from_text(req.method_name);
  const std::string_view target = in.target();
  const auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& field : in) {
    req.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  req.peer = peer;
  req.from_network = from_network;
  return req;
}

// One of the I/O threads' places for running a handler, held while it runs; not taken when
// every place is in use.
class InlinePlace {
 public:
  explicit InlinePlace(std::atomic<std::size_t>& room) : room_(room) {
    auto free = room_.load(std::memory_order_relaxed);
    while (free > 0 && !room_.compare_exchange_weak(free, free - 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
    }
    taken_ = free > 0;
  }
  ~InlinePlace() {
    if (taken_) room_.fetch_add(1, std::memory_order_release);
  }
  InlinePlace(const InlinePlace&) = delete;
  InlinePlace& operator=(const InlinePlace&) = delete;

  bool taken() const { return taken_; }

 private:
  std::atomic<std::size_t>& room_;
  bool taken_ = false;
};

Response run_dispatch(const Dispatch& dispatch, Request& req) {
  return contain(
      "handler", [&] { return dispatch.answer(req); }, [] { return internal_error_response(); });
}

Admission run_admission(const Dispatch& dispatch, Request& req) {
  return contain(
      "handler", [&] { return dispatch.admit(req); },
      [] { return Admission{.answer = internal_error_response(), .body_limit = 0}; });
}

// The result of `work` when an I/O thread's place for running a handler is free, run on this
// thread; nothing when every place is taken. A plain function, so the place is held by an
// ordinary scope rather than across a coroutine's suspension.
template <class Work>
std::optional<std::invoke_result_t<Work&>> run_here(ServerRuntime::Impl& runtime, Work& work) {
  const InlinePlace place(runtime.inline_room);
  if (!place.taken()) return std::nullopt;
  return work();
}

// Runs work that may block (the store, printers). Handing it to another thread and its result
// back costs two thread wake-ups, more than most handlers take; while an I/O thread can be
// spared it runs at once. Past the spare I/O threads it waits its turn on the handler pool.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_blocking(ServerRuntime::Impl& runtime, Work work) {
  using Result = std::invoke_result_t<Work&>;
  if (auto here = run_here(runtime, work)) co_return std::move(*here);
  co_return co_await asio::co_spawn(
      runtime.handlers, [&]() -> asio::awaitable<Result> { co_return work(); },
      asio::use_awaitable);
}

http::response<http::string_body> to_beast(Response res, unsigned version, bool head_request) {
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  for (auto& [name, value] : res.headers.fields()) out.insert(name, value);
  const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
  if (!bodiless) out.body() = std::move(res.body);
  out.prepare_payload();
  // A HEAD answer announces the length of the GET answer but carries no body.
  if (head_request) out.body().clear();
  return out;
}

// Writes the answer to a request the parser refused and closes the connection gently: it stops
// sending, then drops what the client still sends until it closes too or the linger ends.
template <class Stream>
asio::awaitable<void> refuse(Stream& stream, beast::flat_buffer& buffer, Response answer) {
  auto out = to_beast(std::move(answer), 11, false);
  out.keep_alive(false);
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_after(kTransferTimeout);
  auto [write_ec, write_n] = co_await http::async_write(stream, out, kTuple);
  if (write_ec) co_return;
  buffer.consume(buffer.size());
  co_await linger(stream);
}

// What becomes of a request once its head is read.
enum class Next { dispatch, answer, take_over };

// Reads requests from one connection and answers them in order until the client closes, an
// error or time-out ends the connection, or the listener stops.
template <class Stream>
asio::awaitable<void> serve_requests(std::shared_ptr<ListenerState> self, Stream& stream,
                                     beast::flat_buffer& buffer, std::shared_ptr<Connection> conn,
                                     std::optional<std::string> peer, bool from_network) {
  for (;;) {
    conn->idle = true;
    if (self->stopping) co_return;
    RequestParser parser(kHeaderLimit);
    // The declared length is judged below, after the head, so an over-long body still gets an
    // answer; the limit applies while the body is read.
    parser.body_limit(boost::none);

    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    auto [head_ec, head_n] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (head_ec) {
      if (auto refused = head_refusal(head_ec)) {
        conn->idle = false;
        co_await refuse(stream, buffer, std::move(*refused));
      }
      co_return;
    }
    conn->idle = false;
    parser.head_took(head_n);

    auto& head = parser.get();
    const unsigned version = head.version();
    const bool head_request = head.method() == http::verb::head;
    const bool body_announced = !parser.is_done();

    Request req;
    Response res;
    Next next = contain(
        "request",
        [&] {
          req = to_request(head, peer, from_network);
          // The realtime WebSocket takes the connection over; a request to its path that is no
          // acceptable opening handshake gets the host's plain-text answer.
          if (!self->websocket || !self->websocket->handles(req)) return Next::dispatch;
          auto refused = self->websocket->refusal(req);
          if (!refused) return Next::take_over;
          res = std::move(*refused);
          return Next::answer;
        },
        [&] {
          res = internal_error_response();
          return Next::answer;
        });
    if (next == Next::take_over && body_announced) {
      // Body bytes would reach the session as frames.
      co_await refuse(stream, buffer,
                      ApiError(400, "bad_request", "The request is not valid HTTP/1.1"));
      co_return;
    }
    if (next == Next::take_over) {
      conn->request_seen(false);
      conn->idle = true;  // a graceful stop may end the session like an idle connection
      co_await self->websocket->run(stream, buffer, parser.release(), from_network);
      co_return;
    }

    // Who is asking, and for what, is settled on the head: a refused request never gets a
    // `100 Continue`, and none of its body is read.
    std::size_t body_limit = 0;
    if (next == Next::dispatch) {
      auto admission =
          co_await run_blocking(self->runtime, [&] { return run_admission(self->dispatch, req); });
      conn->request_seen(req.device != nullptr);
      if (admission.answer) {
        res = std::move(*admission.answer);
        next = Next::answer;
      }
      body_limit = admission.body_limit;
    }
    if (next == Next::answer && body_announced) {
      co_await refuse(stream, buffer, std::move(res));
      co_return;
    }

    bool too_large = false;
    if (next == Next::dispatch) {
      if (const auto length = parser.content_length(); length && *length > body_limit) {
        too_large = true;
      } else if (body_announced) {
        parser.body_limit(body_limit);
        if (iequals(head[http::field::expect], "100-continue")) {
          http::response<http::empty_body> go_on{http::status::continue_, version};
          beast::get_lowest_layer(stream).expires_after(kTransferTimeout);
          auto [cont_ec, cont_n] = co_await http::async_write(stream, go_on, kTuple);
          if (cont_ec) co_return;
        }
        beast::get_lowest_layer(stream).expires_after(kTransferTimeout);
        auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kTuple);
        if (body_ec == http::error::body_limit) {
          too_large = true;
        } else if (body_ec) {
          if (auto refused = body_refusal(body_ec)) {
            co_await refuse(stream, buffer, std::move(*refused));
          }
          co_return;
        }
      }
      beast::get_lowest_layer(stream).expires_never();
      if (too_large) {
        req.body_too_large = true;
      } else {
        req.body = std::move(head.body());
      }
      res = co_await run_blocking(self->runtime, [&] { return run_dispatch(self->dispatch, req); });
    }
    // A body left unread leaves the connection unusable for another request.
    const bool keep_alive = head.keep_alive() && !too_large;

    // An answer Beast cannot carry (a header field of 64 KiB, say) becomes a 500.
    auto out = contain(
        "answer", [&] { return to_beast(std::move(res), version, head_request); },
        [&] { return to_beast(internal_error_response(), version, head_request); });
    out.keep_alive(keep_alive && !self->stopping);
    beast::get_lowest_layer(stream).expires_after(kTransferTimeout);
    auto [write_ec, write_n] = co_await http::async_write(stream, out, kTuple);
    if (write_ec || !out.keep_alive()) co_return;
  }
}

// Reads the first bytes of a connection and serves it as HTTP/2 when they are the HTTP/2
// connection preface, as HTTP/1.1 otherwise.
template <class Stream>
asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> self, Stream& stream,
                                       std::shared_ptr<Connection> conn,
                                       std::optional<std::string> peer, bool from_network) {
  beast::flat_buffer buffer(kHeaderLimit);
  beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
  auto opening = h2::Opening::undecided;
  while ((opening = h2::classify(beast::buffers_to_string(buffer.data()))) ==
         h2::Opening::undecided) {
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
    if (ec) co_return;
    buffer.commit(n);
  }
  if (opening == h2::Opening::http1) {
    co_await serve_requests(self, stream, buffer, conn, std::move(peer), from_network);
    co_return;
  }
  h2::ConnectionSetup setup;
  setup.admit = [self](Request& req) { return run_admission(self->dispatch, req); };
  setup.answer = [self](Request& req) { return run_dispatch(self->dispatch, req); };
  setup.handlers = self->runtime.handlers.get_executor();
  setup.websocket = self->websocket;
  setup.peer = std::move(peer);
  setup.from_network = from_network;
  setup.stopping = &self->stopping;
  setup.connection = conn.get();
  setup.held_bodies = self->held_bodies;
  co_await h2::serve(stream, buffer, std::move(setup));
}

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
    state_->budget.emplace(limits);
    start(std::move(dispatch), true);
    return {};
  }

  void set_websocket_host(std::shared_ptr<WebSocketHost> host) override {
    state_->websocket = std::move(host);
  }

  void abort() override { state_->close_acceptor(); }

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
                                                                          std::uint16_t port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected("invalid address " + host + ": " + ec.message());
  auto state = std::make_shared<ListenerState>(*impl_);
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
