#pragma once

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/test_hub.hpp"
#include "core/json/value.hpp"

namespace kelpo::client::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Message `index` that `side` ('c' the client, 'h' the hub) sends on socket `lane`. The lane and
// index come first, so a message that reaches the wrong socket or comes out of turn names
// itself; the filler's length and letter change with the index, so frames from a few bytes to
// 1.5 kB cross the relay. Every fifth message is binary, to show the relay keeps the kind of
// each message.
inline std::string message_bytes(char side, int lane, int index) {
  std::string out = side + std::to_string(lane) + ":" + std::to_string(index) + ":";
  out.append(static_cast<std::size_t>(index * 397 % 1500),
             static_cast<char>('a' + (index + lane) % 26));
  return out;
}
inline bool message_is_text(int index) { return index % 5 != 4; }

// What one side of a socket receives, checked against the messages the other side sends: `seen`
// counts everything that arrived, `fault` names the first message that was not the next one
// expected (bytes or kind).
struct Inbox {
  Inbox() = default;
  Inbox(char from, int lane) : from(from), lane(lane) {}

  char from = 'c';
  int lane = -1;
  int seen = 0;
  std::string fault;

  void take(const std::string& bytes, bool text) {
    if (fault.empty() &&
        (bytes != message_bytes(from, lane, seen) || text != message_is_text(seen))) {
      fault = "message " + std::to_string(seen) + " expected, got " + (text ? "text" : "binary") +
              " '" + bytes.substr(0, 24) + "'";
    }
    ++seen;
  }
};

// A TLS WebSocket server standing in for the hub's realtime route, on one thread of its own (so
// the hub side never races itself). Each session takes the TLS and WebSocket handshakes and the
// first message, the hello, whose "lane" member (a string) names the client socket. Then, at
// once, it sends `to_send` messages of its own and reads the client's until the client closes;
// with `close_after` set it closes itself, as a hub that stops does, once its own messages are
// out and it has read that many of the client's.
class SocketHub {
 public:
  struct Options {
    int to_send = 0;
    std::optional<int> close_after;
  };
  static inline const websocket::close_reason kStopping{websocket::close_code::going_away,
                                                        "hub stopping"};

  struct Session {
    std::string server_name;  // offered in the TLS hello
    std::string target;
    std::string host;
    std::string hello;
    Inbox inbox{'c', -1};
    int sent = 0;
    boost::system::error_code read_end;  // websocket::error::closed when the client side closed
    websocket::close_reason peer_close;  // what that close carried
    std::optional<boost::system::error_code> own_close;  // the hub's own close, when it closed
  };

  SocketHub(const TestIdentity& identity, Options options)
      : options_(options), ssl_(asio::ssl::context::tls_server), acceptor_(io_) {
    use_identity(ssl_, identity);
    listen_on_loopback(acceptor_);
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SocketHub() {
    io_.stop();
    thread_.join();
  }
  SocketHub(const SocketHub&) = delete;
  SocketHub& operator=(const SocketHub&) = delete;

  tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

  // Waits until `count` sessions have ended, or `guard` has passed; a copy of every session that
  // ended by then.
  std::vector<Session> ended(std::size_t count, std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, guard, [&] { return ended_.size() >= count; });
    return ended_;
  }

 private:
  using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  static constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    Session session;
    co_await run_session(std::move(socket), session);
    std::lock_guard lock(mutex_);
    ended_.push_back(std::move(session));
    done_.notify_all();
  }

  asio::awaitable<void> run_session(tcp::socket socket, Session& s) {
    using namespace asio::experimental::awaitable_operators;
    Socket ws(std::move(socket), ssl_);
    auto [tls_error] =
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, kTuple);
    if (tls_error) co_return;
    if (const char* name =
            SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name)) {
      s.server_name = name;
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    auto [read_error, read_bytes] =
        co_await http::async_read(ws.next_layer(), buffer, upgrade, kTuple);
    if (read_error) co_return;
    s.target = upgrade.target();
    s.host = upgrade[http::field::host];
    auto [accept_error] = co_await ws.async_accept(upgrade, kTuple);
    if (accept_error) co_return;

    beast::flat_buffer first;
    auto [hello_error, hello_bytes] = co_await ws.async_read(first, kTuple);
    if (hello_error) co_return;
    s.hello = beast::buffers_to_string(first.data());
    auto hello = core::json::parse(s.hello);
    const auto* lane = hello && hello->is_object() ? hello->find("lane") : nullptr;
    if (lane == nullptr || !lane->is_string()) co_return;
    s.inbox.lane = std::stoi(lane->as_string());

    // Cancelled by the reader once it has read `close_after` messages or reading has ended.
    asio::steady_timer enough(co_await asio::this_coro::executor,
                              asio::steady_timer::time_point::max());
    co_await (send(ws, s, enough) && receive(ws, s, enough));
  }

  asio::awaitable<void> send(Socket& ws, Session& s, asio::steady_timer& enough) {
    for (int i = 0; i < options_.to_send; ++i) {
      const auto bytes = message_bytes('h', s.inbox.lane, i);
      ws.text(message_is_text(i));
      auto [ec, n] = co_await ws.async_write(asio::buffer(bytes), kTuple);
      if (ec) co_return;
      ++s.sent;
    }
    if (!options_.close_after) co_return;
    if (s.inbox.seen < *options_.close_after && !s.read_end) co_await enough.async_wait(kTuple);
    auto [ec] = co_await ws.async_close(kStopping, kTuple);
    s.own_close = ec;
  }

  asio::awaitable<void> receive(Socket& ws, Session& s, asio::steady_timer& enough) {
    beast::flat_buffer message;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(message, kTuple);
      if (ec) {
        s.read_end = ec;
        s.peer_close = ws.reason();
        enough.cancel();
        co_return;
      }
      s.inbox.take(beast::buffers_to_string(message.data()), ws.got_text());
      message.consume(message.size());
      if (options_.close_after && s.inbox.seen == *options_.close_after) enough.cancel();
    }
  }

  Options options_;
  asio::io_context io_;
  asio::ssl::context ssl_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Session> ended_;
};

}  // namespace kelpo::client::testing
