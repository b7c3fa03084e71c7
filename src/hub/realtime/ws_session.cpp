#include "hub/realtime/ws_session.hpp"

// GCC 12 at -O2 reports Asio's own coroutine-frame recycling allocator (aligned new, free) as a
// mismatched pair when it inlines a co_spawn of a lambda coroutine; the pair is Asio's and correct.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "hub/api/router.hpp"
#include "hub/containment.hpp"
#include "hub/realtime/session_flow.hpp"
#include "hub/realtime/upgrade.hpp"

namespace kelpo::hub::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using Text = std::shared_ptr<const std::string>;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// What the live loop's three parts share; all of it is touched only on the session's strand.
struct LiveState {
  explicit LiveState(const asio::any_io_executor& exec) : wake(exec), idle(exec), settled(exec) {}
  asio::steady_timer wake;     // the writer waits here for frames, pongs or the end
  asio::steady_timer idle;     // the idle deadline, moved by every client message
  asio::steady_timer settled;  // the session waits here for its three parts to end
  Clock::time_point deadline;
  bool notified = false;
  bool ended = false;
  int pongs = 0;
  int parts = 0;  // reader, writer and watchdog still running

  void notify() {
    notified = true;
    wake.cancel();
  }
};

// Marks the device online for the live part of its session and offline when it ends.
struct OnlineMark {
  LiveSessions& live;
  std::optional<std::string> device_id;
  OnlineMark(LiveSessions& l, std::optional<std::string> id) : live(l), device_id(std::move(id)) {
    if (device_id) live.mark_online(*device_id);
  }
  ~OnlineMark() {
    if (device_id) live.mark_offline(*device_id);
  }
};

// The server read the upgrade's head into `buffer`, which it keeps until the session ends; the
// session reads through its own buffers and never this one, so its memory (some 4 KiB, a
// thousand sessions' 4 MiB) goes back now rather than when the session closes.
void release_head_buffer(beast::flat_buffer& buffer) {
  buffer.clear();
  buffer.shrink_to_fit();
}

}  // namespace

struct SessionHost::Impl {
  std::shared_ptr<Realtime> realtime;
  std::shared_ptr<const Services> services;
  ResolveCaller resolve;
  Options options;
  asio::thread_pool pool{2};

  ~Impl() { pool.join(); }

  // Runs a blocking call (store reads, token lookups) on the pool and resumes on the session's
  // strand with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> blocking(F f) {
    using R = std::invoke_result_t<F&>;
    co_return co_await asio::co_spawn(
        pool, [f = std::move(f)]() mutable -> asio::awaitable<R> { co_return f(); },
        asio::use_awaitable);
  }

  template <class Socket>
  static asio::awaitable<bool> send(Socket& socket, const Text& text) {
    auto [ec, n] = co_await socket.async_write(asio::buffer(*text), kTuple);
    co_return !ec;
  }
  template <class Socket>
  static asio::awaitable<bool> send(Socket& socket, std::string text) {
    co_return co_await send(socket, std::make_shared<const std::string>(std::move(text)));
  }

  template <class Stream>
  asio::awaitable<void> session(Stream& stream, WebSocketHost::Head head, bool from_network,
                                WebSocketHost::DeviceSeen seen);

  template <class Socket>
  asio::awaitable<void> live_loop(Socket& socket, beast::tcp_stream& lowest, Receiver& receiver,
                                  SessionFlow& flow, bool tablet);
};

template <class Stream>
asio::awaitable<void> SessionHost::Impl::session(Stream& stream, WebSocketHost::Head head,
                                                 bool from_network,
                                                 WebSocketHost::DeviceSeen seen) {
  websocket::stream<Stream&> socket(stream);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = websocket::stream_base::none();  // the session keeps its own rule
  timeouts.keep_alive_pings = false;
  socket.set_option(timeouts);
  socket.read_message_max(options.hello_message_max);
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_never();

  auto [accept_ec] = co_await socket.async_accept(head, kTuple);
  if (accept_ec) co_return;
  socket.text(true);

  // 1. The hello: the first message, within the time limit, as text. A control frame first
  // ends the session at once, without the pong the WebSocket layer would answer.
  bool control_first = false;
  socket.control_callback([&](websocket::frame_type, beast::string_view) {
    control_first = true;
    beast::error_code ignored;
    lowest.socket().close(ignored);
  });
  lowest.expires_after(options.hello_timeout);
  beast::flat_buffer first;
  auto [read_ec, read_n] = co_await socket.async_read(first, kTuple);
  lowest.expires_never();
  socket.control_callback();
  if (read_ec || control_first || !socket.got_text()) co_return;
  const auto message = parse_client_message(beast::buffers_to_string(first.data()));
  if (!message || !std::holds_alternative<Hello>(*message)) {
    co_await send(socket, error_message("hello_required"));
    co_return;
  }
  const Hello hello = std::get<Hello>(*message);
  auto caller = co_await blocking([&] { return resolve(hello.token, from_network); });
  if (!caller) {
    co_await send(socket, error_message("unauthorized"));
    co_return;
  }
  socket.read_message_max(options.message_max);

  // 2. The welcome: subscribe before reading latest, so nothing committed after it is lost.
  if (!services) co_return;
  std::optional<std::string> device_id;
  SessionScope scope{hello.topics, std::nullopt, services->lookups};
  if (caller->device) {
    device_id = caller->device->id;
    if (seen) seen(*device_id);
    // A table tablet serves the table its device record names; its own device events move it.
    if (caller->device->kind == "table") {
      scope.tablet = TabletScope{*device_id, caller->device->table_id};
    }
  }
  const bool tablet = scope.tablet.has_value();
  auto receiver = realtime->broadcast->subscribe();
  auto latest = co_await blocking([&] { return services->events.latest_seq(); });
  if (!latest) co_return;
  auto hub_id = co_await blocking([&] { return services->hub_id(); });
  if (!hub_id) co_return;
  if (!co_await send(socket, welcome_message(*hub_id, *latest))) co_return;

  // 3. The catch-up.
  SessionFlow flow(std::move(scope), device_id);
  const auto decision = flow.begin(hello.since, *latest);
  if (decision.action == CatchUp::Action::resync) {
    if (!co_await send(socket, resync_message("gap_too_large"))) co_return;
  } else if (decision.action == CatchUp::Action::replay) {
    auto texts = co_await blocking([&]() -> std::optional<std::vector<Text>> {
      auto rows = services->events.since(*hello.since, kMaxReplay);
      if (!rows) return std::nullopt;
      return flow.replay(*rows);
    });
    if (!texts) co_return;
    for (const auto& text : *texts) {
      if (!co_await send(socket, text)) co_return;
    }
  }

  // 4. Live.
  OnlineMark online(realtime->live, device_id);
  co_await live_loop(socket, lowest, *receiver, flow, tablet);
}

template <class Socket>
asio::awaitable<void> SessionHost::Impl::live_loop(Socket& socket, beast::tcp_stream& lowest,
                                                   Receiver& receiver, SessionFlow& flow,
                                                   bool tablet) {
  const auto exec = co_await asio::this_coro::executor;
  auto live = std::make_shared<LiveState>(exec);
  live->deadline = Clock::now() + options.idle_timeout;
  receiver.on_ready([exec, weak = std::weak_ptr<LiveState>(live)] {
    asio::post(exec, [weak] {
      if (auto l = weak.lock()) l->notify();
    });
  });
  // The first part to end, by an exception too, ends the session: the others are woken and
  // their socket operations cancelled. An exception is logged once, here.
  auto part_done = [live, &lowest](const std::exception_ptr& error) {
    LogFailure{"realtime session"}(error);
    --live->parts;
    live->ended = true;
    lowest.cancel();
    live->idle.cancel();
    live->notify();
    live->settled.cancel();
  };

  // Client messages: every one moves the idle deadline, control pings and pongs included (the
  // WebSocket layer answers those itself); a ping message is answered by the writer.
  socket.control_callback(
      [state = live.get(), idle = options.idle_timeout](websocket::frame_type, beast::string_view) {
        state->deadline = Clock::now() + idle;
      });
  live->parts = 3;
  asio::co_spawn(
      exec,
      [&socket, live, idle = options.idle_timeout]() -> asio::awaitable<void> {
        for (;;) {
          beast::flat_buffer in;
          auto [ec, n] = co_await socket.async_read(in, kTuple);
          if (ec || live->ended) co_return;
          live->deadline = Clock::now() + idle;
          if (!socket.got_text()) continue;
          auto message = parse_client_message(beast::buffers_to_string(in.data()));
          if (message && std::holds_alternative<Ping>(*message)) {
            ++live->pongs;
            live->notify();
          }
        }
      },
      part_done);
  // The idle deadline: one timer, moved forward whenever it fires early.
  asio::co_spawn(
      exec,
      [live]() -> asio::awaitable<void> {
        while (!live->ended) {
          live->idle.expires_at(live->deadline);
          co_await live->idle.async_wait(kTuple);
          if (!live->ended && Clock::now() >= live->deadline) co_return;
        }
      },
      part_done);
  // The writer: pongs and frames in the order they became due.
  asio::co_spawn(
      exec,
      [this, &socket, &receiver, &flow, live, tablet]() -> asio::awaitable<void> {
        while (!live->ended) {
          while (live->pongs > 0 && !live->ended) {
            --live->pongs;
            if (!co_await send(socket, pong_message())) co_return;
          }
          while (!live->ended) {
            auto item = receiver.try_receive();
            if (!item) break;
            // GCC 12 mishandles co_await inside ?: and &&, so these stay plain statements.
            SessionFlow::Step step;
            if (tablet) {
              step = co_await blocking([&] { return flow.live(*item); });
            } else {
              step = flow.live(*item);
            }
            if (step.send) {
              const bool sent = co_await send(socket, step.send);
              if (!sent) co_return;
            }
            if (step.end) co_return;
          }
          if (live->ended) break;
          if (!live->notified) {
            live->wake.expires_at(Clock::time_point::max());
            co_await live->wake.async_wait(kTuple);
          }
          live->notified = false;
        }
      },
      part_done);

  // The three parts use this session's socket: wait until every one has ended.
  while (live->parts > 0) {
    live->settled.expires_at(Clock::time_point::max());
    co_await live->settled.async_wait(kTuple);
  }
  receiver.on_ready(nullptr);
  socket.control_callback();
}

SessionHost::SessionHost(std::shared_ptr<Realtime> realtime,
                         std::shared_ptr<const Services> services, ResolveCaller resolve,
                         Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->realtime = std::move(realtime);
  impl_->services = std::move(services);
  impl_->resolve = std::move(resolve);
  impl_->options = std::move(options);
}

SessionHost::~SessionHost() = default;

bool SessionHost::handles(const Request& request) const {
  // A preflight of the socket's path is the cross-origin layer's to answer, as for every path.
  return request.path == impl_->options.path && request.method != Method::options;
}

std::optional<Response> SessionHost::refusal(const Request& request) const {
  auto refused = handshake_refusal(request);
  if (refused) add_cors_headers(*refused);
  return refused;
}

Response SessionHost::refusal_h2(const Request& request) const {
  return handshake_refusal_h2(request);
}

asio::awaitable<void> SessionHost::run(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                       Head head, bool from_network, DeviceSeen seen) {
  release_head_buffer(buffer);
  co_await impl_->session(stream, std::move(head), from_network, std::move(seen));
}

asio::awaitable<void> SessionHost::run(beast::ssl_stream<beast::tcp_stream>& stream,
                                       beast::flat_buffer& buffer, Head head, bool from_network,
                                       DeviceSeen seen) {
  release_head_buffer(buffer);
  co_await impl_->session(stream, std::move(head), from_network, std::move(seen));
}

}  // namespace kelpo::hub::realtime
