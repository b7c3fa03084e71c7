#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>

#include "client/peer_close.hpp"
#include "client/relay.hpp"
#include "client/relay_rules.hpp"

namespace kelpo::client::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using LocalSocket = websocket::stream<beast::tcp_stream>;
using HubSocket = websocket::stream<link::TlsStream>;

template <class Socket>
void drop(Socket& socket) {
  boost::system::error_code ignored;
  beast::get_lowest_layer(socket).socket().close(ignored);
}

// Copies whole messages from one socket to the other, in order. A close from the source is
// passed on as a close to the destination, unless that one is closing already. A destination
// that no longer takes messages (its peer closed it, or it failed) ends this direction without
// touching either socket: the other direction reads that same socket, sees its close or failure,
// and still delivers every message it read before it, then the close. Any other end drops both
// sockets, which ends the other direction too.
//
// Each stream has one reader (the direction it feeds) and one writer (the direction it is fed
// by), which alone closes it; both directions run on the connection's strand.
template <class From, class To>
asio::awaitable<void> copy(From& from, To& to, LocalSocket& local, HubSocket& hub) {
  beast::flat_buffer message;
  for (;;) {
    auto [read_error, n] = co_await from.async_read(message, kTuple);
    if (read_error == websocket::error::closed) {
      if (to.is_open()) co_await to.async_close(from.reason(), kTuple);
      break;
    }
    if (read_error) break;
    to.text(from.got_text());
    auto [write_error, written] = co_await to.async_write(message.data(), kTuple);
    if (write_error && !to.is_open()) co_return;
    if (write_error) break;
    message.consume(message.size());
  }
  drop(local);
  drop(hub);
}

asio::awaitable<void> close_local(LocalSocket& local) {
  co_await local.async_close(websocket::close_code::normal, kTuple);
  drop(local);
}

// Bounds a socket's opening and closing handshakes: a peer that never answers one must not hold
// the bridge, and both its connections, for ever. Messages themselves have no bound: a quiet
// realtime socket is a healthy one.
template <class Socket>
void bound_handshakes(Socket& socket, std::chrono::milliseconds bound) {
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = bound;
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  socket.set_option(timeout);
}

// The hub's realtime socket, opened and sent the rewritten hello; null when the hub cannot be
// reached (after one more look for it), refuses the socket, or does not answer in time.
asio::awaitable<std::unique_ptr<HubSocket>> open_hub(std::shared_ptr<RelayShared> shared,
                                                     std::string hello) {
  // Unlike a forwarded request, the socket looks the hub up again after any failed connection,
  // a changed certificate included.
  auto connected =
      co_await link::connect(shared->current_address(), shared->tls_config, shared->deadlines);
  if (!connected) {
    if (auto moved = co_await rediscover(shared)) {
      connected = co_await link::connect(*moved, shared->tls_config, shared->deadlines);
    }
  }
  if (!connected) co_return nullptr;
  auto hub = std::make_unique<HubSocket>(std::move(*connected->stream));
  bound_handshakes(*hub, shared->deadlines.answer_head);
  auto [handshake_error] =
      co_await hub->async_handshake(std::string(link::kServerName), "/api/v1/ws", kTuple);
  if (handshake_error) co_return nullptr;
  hub->text(true);
  // Sent under the same bound as the upgrade; the TCP layer's own timer is off again after it,
  // as the WebSocket layer's timers want.
  auto& tcp_layer = beast::get_lowest_layer(*hub);
  tcp_layer.expires_after(shared->deadlines.answer_head);
  auto [hello_error, hello_bytes] = co_await hub->async_write(asio::buffer(hello), kTuple);
  tcp_layer.expires_never();
  if (hello_error) co_return nullptr;
  co_return hub;
}

}  // namespace

asio::awaitable<void> bridge(std::unique_ptr<SocketRequest> request,
                             std::shared_ptr<RelayShared> shared) {
  using namespace asio::experimental::awaitable_operators;
  if (request->request[http::field::sec_websocket_key].empty()) {
    http::response<http::string_body> res{http::status::bad_request, 11};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::access_control_allow_origin, "*");
    res.body() = error_body("bad_request", "Not a WebSocket request");
    res.keep_alive(false);
    res.prepare_payload();
    co_await http::async_write(request->stream, res, kTuple);
    co_return;
  }

  LocalSocket local(std::move(request->stream));
  // The hello's bound runs from the upgrade, and is one for the whole of it: a socket that never
  // says it, or trickles its bytes, holds its connection and a place of the endpoint's for
  // nothing. The WebSocket layer's idle bound would start again at each byte, so the TCP layer's
  // timer bounds it.
  bound_handshakes(local, shared->deadlines.answer_head);
  auto& lowest = beast::get_lowest_layer(local);
  lowest.expires_after(shared->hello_wait);
  auto [accept_error] = co_await local.async_accept(request->request, kTuple);
  if (accept_error) co_return;

  // The first message must be the hello, and nothing reaches the hub before it.
  beast::flat_buffer first;
  auto [read_error, n] = co_await local.async_read(first, kTuple);
  lowest.expires_never();
  if (read_error) co_return;
  if (!local.got_text()) {
    co_await close_local(local);
    co_return;
  }
  auto verdict = check_hello(beast::buffers_to_string(first.data()), shared->local_token,
                             shared->device_token);
  if (verdict.kind == HelloVerdict::Kind::not_json) {
    co_await close_local(local);
    co_return;
  }
  if (verdict.kind == HelloVerdict::Kind::unauthorized) {
    local.text(true);
    co_await local.async_write(asio::buffer(kUnauthorizedMessage), kTuple);
    co_await close_local(local);
    co_return;
  }

  // The interface may go away while the hub is being reached: then nothing more is owed to it,
  // and the hub's connection, the opening's own, closes with it.
  auto opening = open_hub(shared, std::move(verdict.rewritten));
  auto watching = peer_closed(beast::get_lowest_layer(local).socket());
  auto opened = co_await (std::move(opening) || std::move(watching));
  if (opened.index() != 0) {
    drop(local);
    co_return;
  }
  std::unique_ptr<HubSocket> hub_socket = std::move(std::get<0>(opened));
  if (!hub_socket) {
    co_await close_local(local);
    co_return;
  }
  HubSocket& hub = *hub_socket;
  // Both directions run to their own end: one that stops while the other still delivers must
  // not cut it short.
  co_await (copy(local, hub, local, hub) && copy(hub, local, local, hub));
}

}  // namespace kelpo::client::relay
