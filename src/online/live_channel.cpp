#include "online/live_channel.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/json/read.hpp"
#include "core/json/writer.hpp"
#include "online/addresses.hpp"
#include "online/frames.hpp"
#include "online/inbox.hpp"
#include "online/resolve.hpp"
#include "online/session_wake.hpp"

namespace kelpo::online {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using core::json::Json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

Error socket_error(std::string text) { return Error::cloud("socket: " + std::move(text)); }

// Pushed messages that cannot be read are kept together once the channel has been quiet for
// `kGatherQuiet`, or at the latest `kGatherLimit` after the first of them: a burst is read to
// its end first, so a pre-order behind it waits for the reading, not for the keeping.
constexpr auto kGatherQuiet = std::chrono::milliseconds(50);
constexpr auto kGatherLimit = std::chrono::seconds(2);

// A subscription ends the supervisor's run of sessions that failed (its lines roll up).
void tell_session_up(Shared& shared) {
  if (auto line = shared.periodic_failures.succeeded(kSessionCall)) shared.log(*line);
}

template <class Ws>
struct Session {
  Session(Ws stream, asio::any_io_executor executor)
      : ws(std::move(stream)), inbound(executor, 0) {}
  Ws ws;
  Inbound inbound;
  Clock::time_point last_received = Clock::now();
};

// Reads every message and hands it over; only one read is ever outstanding, and the session
// writes while it waits, which the WebSocket layer allows.
template <class Ws>
asio::awaitable<void> read_loop(std::shared_ptr<Session<Ws>> s) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, n] = co_await s->ws.async_read(buffer, kTuple);
    Incoming in;
    in.error = ec;
    if (!ec) {
      in.text = s->ws.got_text();
      in.body = beast::buffers_to_string(buffer.data());
    }
    auto [send_error] =
        co_await s->inbound.async_send(boost::system::error_code{}, std::move(in), kTuple);
    if (ec || send_error) co_return;
  }
}

template <class Ws>
asio::awaitable<std::expected<void, Error>> send_text(Session<Ws>& s, const std::string& text) {
  s.ws.text(true);
  auto [ec, n] = co_await s.ws.async_write(asio::buffer(text), kTuple);
  if (ec) co_return std::unexpected(socket_error(ec.message()));
  co_return std::expected<void, Error>{};
}

template <class Ws>
asio::awaitable<Error> converse(std::shared_ptr<Shared> shared, const CloudClient& client,
                                const core::online::Link& link, std::shared_ptr<Session<Ws>> s) {
  auto executor = co_await asio::this_coro::executor;
  s->ws.control_callback([raw = s.get()](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) raw->last_received = Clock::now();
  });
  asio::co_spawn(executor, read_loop(s), asio::detached);

  std::chrono::seconds period{30};
  Clock::time_point next_tick = Clock::now() + period;
  asio::steady_timer ticker(executor);
  // Pushed messages that cannot be read, kept and acknowledged together once the batch is full
  // or the gathering is over.
  DeadLetterBatch later;
  Clock::time_point later_first;
  Clock::time_point later_due;
  for (;;) {
    ticker.expires_at(later.empty() ? next_tick : std::min(next_tick, later_due));
    Wake woke = co_await next_wake(s->inbound, ticker);
    // A message that came with the tick was received before it: it counts against silence.
    if (woke.incoming && !woke.incoming->error) s->last_received = Clock::now();
    if (woke.ticked && !later.empty() && Clock::now() >= later_due) {
      if (auto flushed = co_await later.flush(shared, client); !flushed) co_return flushed.error();
    }
    if (woke.ticked && Clock::now() >= next_tick) {
      next_tick += period;
      if (Clock::now() - s->last_received > 2 * period) {
        co_return socket_error("the cloud went quiet");
      }
      if (auto sent = co_await send_text(*s, ping_frame()); !sent) co_return sent.error();
    }
    if (woke.inbound_error) co_return socket_error(woke.inbound_error.message());
    if (!woke.incoming) continue;
    Incoming in = std::move(*woke.incoming);
    if (in.error == websocket::error::closed || in.error == asio::error::eof) {
      co_return socket_error("closed by the cloud");
    }
    if (in.error) co_return socket_error(in.error.message());
    s->last_received = Clock::now();
    if (!in.text) continue;
    auto frame = read_frame(in.body);
    if (!frame) continue;
    if (frame->event == "pusher:connection_established") {
      const Json payload = frame_payload(*frame);
      const Json* socket_id = payload.is_object() ? payload.find("socket_id") : nullptr;
      if (socket_id == nullptr || !socket_id->is_string()) co_return socket_error("no socket id");
      if (auto announced = activity_period(payload)) {
        period = *announced;
        next_tick = Clock::now() + period;
      }
      auto auth = co_await client.channel_auth(socket_id->as_string(), link.channel);
      if (!auth) co_return auth.error();
      if (auto sent = co_await send_text(*s, subscribe_frame(auth->auth, link.channel)); !sent) {
        co_return sent.error();
      }
    } else if (frame->event == "pusher_internal:subscription_succeeded") {
      shared->online.store(true);
      tell_session_up(*shared);
      auto inbox = co_await client.inbox();
      if (!inbox) co_return inbox.error();
      if (auto handled = co_await handle_inbox(shared, client, std::move(inbox->messages));
          !handled) {
        co_return handled.error();
      }
      if (auto beat = co_await client.heartbeat(true); !beat) {
        shared->log("kelpo online: heartbeat: " + beat.error().log_text());
      }
    } else if (frame->event == "pusher:ping") {
      if (auto sent = co_await send_text(*s, pong_frame()); !sent) co_return sent.error();
    } else if (frame->event == "pusher:error") {
      co_return socket_error(core::json::to_compact(frame_payload(*frame)));
    } else if (frame->event == "message" && frame->channel && *frame->channel == link.channel) {
      const bool first_later = later.empty();
      if (auto handled = co_await handle_message(shared, client, frame_text(*frame), later);
          !handled) {
        co_return handled.error();
      }
      if (first_later) later_first = Clock::now();
      later_due = std::min(later_first + kGatherLimit, Clock::now() + kGatherQuiet);
      if (later.full()) {
        if (auto flushed = co_await later.flush(shared, client); !flushed)
          co_return flushed.error();
      }
    }
  }
}

// Ends the reader and drops the connection however the session ends.
template <class Ws>
struct Hangup {
  std::shared_ptr<Session<Ws>> s;
  ~Hangup() {
    s->inbound.close();
    boost::system::error_code ignored;
    beast::get_lowest_layer(s->ws).socket().close(ignored);
  }
};

bool bind_peer_name(SSL* ssl, const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

}  // namespace

asio::awaitable<Error> run_socket(std::shared_ptr<Shared> shared, const CloudClient& client,
                                  const core::online::Link& link) {
  auto address = socket_address(link.reverb, shared->http->options().allow_cleartext_channel);
  if (!address) co_return socket_error(address.error());
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = Clock::now() + kSocketOpenLimit;

  // The lookup counts against the opening's limit, so it cannot hold the supervisor.
  auto endpoints = co_await resolve_within(address->host, address->port, deadline);
  if (!endpoints && endpoints.error().timed_out) {
    co_return socket_error("looking up " + address->host + " timed out");
  }
  if (!endpoints) co_return socket_error(endpoints.error().message);
  beast::tcp_stream tcp_stream(executor);
  tcp_stream.expires_at(deadline);
  auto [connect_error, endpoint] = co_await tcp_stream.async_connect(*endpoints, kTuple);
  if (connect_error) co_return socket_error(connect_error.message());
  const bool v6 = address->host.find(':') != std::string::npos;
  const std::string host_header =
      (v6 ? "[" + address->host + "]" : address->host) + ":" + std::to_string(address->port);

  if (!address->tls) {
    using Ws = websocket::stream<beast::tcp_stream>;
    auto s = std::make_shared<Session<Ws>>(Ws(std::move(tcp_stream)), executor);
    Hangup<Ws> hangup{s};
    auto [handshake_error] = co_await s->ws.async_handshake(host_header, address->target, kTuple);
    if (handshake_error) co_return socket_error(handshake_error.message());
    beast::get_lowest_layer(s->ws).expires_never();
    co_return co_await converse(shared, client, link, s);
  }
  using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  auto s = std::make_shared<Session<Ws>>(Ws(std::move(tcp_stream), shared->http->tls()), executor);
  Hangup<Ws> hangup{s};
  if (!bind_peer_name(s->ws.next_layer().native_handle(), address->host)) {
    co_return socket_error("the host name cannot be checked");
  }
  auto [tls_error] =
      co_await s->ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
  if (tls_error) co_return socket_error(tls_error.message());
  auto [handshake_error] = co_await s->ws.async_handshake(host_header, address->target, kTuple);
  if (handshake_error) co_return socket_error(handshake_error.message());
  beast::get_lowest_layer(s->ws).expires_never();
  co_return co_await converse(shared, client, link, s);
}

}  // namespace kelpo::online
