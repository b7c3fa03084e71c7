#pragma once

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/relay.hpp"
#include "client/test_hub.hpp"

#include <gtest/gtest.h>

// The relay tests' pieces: a relay in front of a test hub, and the interface's side of a
// connection to it, whose every read gives up after a few seconds without bytes.
namespace kelpo::client::testing {

namespace beast = boost::beast;
using relay::LocalEndpoint;

inline const std::string kDevice = "device-token-0123";

// How long the interface's side waits for the next bytes of an answer before it gives up: far
// longer than any answer here takes between two pieces (a browse is 2 s), far shorter than the
// test's own time-out, so an answer the relay leaves unfinished fails with what it got.
inline constexpr auto kPatience = std::chrono::seconds(5);

// One connection of the interface to the relay, on a runtime of its own.
class Client {
 public:
  explicit Client(tcp::endpoint relay) { stream_.connect(relay); }

  beast::tcp_stream& stream() { return stream_; }
  beast::flat_buffer& buffer() { return buffer_; }

  void send(http::request<http::string_body> req) {
    req.version(11);
    if (req.count(http::field::host) == 0) req.set(http::field::host, "127.0.0.1");
    req.prepare_payload();
    boost::system::error_code ignored;
    http::write(stream_, req, ignored);
  }

  template <class Parser>
  boost::system::error_code read_header(Parser& parser) {
    return within_patience(
        [&](auto done) { http::async_read_header(stream_, buffer_, parser, std::move(done)); });
  }
  template <class Parser>
  boost::system::error_code read_some(Parser& parser) {
    return within_patience(
        [&](auto done) { http::async_read_some(stream_, buffer_, parser, std::move(done)); });
  }
  // To the message's end, each piece within the patience (a long answer that keeps coming is
  // not cut).
  template <class Parser>
  boost::system::error_code read_rest(Parser& parser) {
    boost::system::error_code ec;
    while (!ec && !parser.is_done()) ec = read_some(parser);
    return ec;
  }

  // The next answer, whole. One that breaks off or stalls is a failure of the test that names
  // the bytes that came; what came is returned.
  http::response<http::string_body> answer() {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto ec = read_header(parser);
    if (!ec) ec = read_rest(parser);
    if (ec) {
      ADD_FAILURE() << "the answer broke off (" << ec.message() << ") after "
                    << parser.get().body().size()
                    << " bytes of its body: " << parser.get().body().substr(0, 200);
    }
    return parser.release();
  }

  http::response<http::string_body> call(http::request<http::string_body> req) {
    send(std::move(req));
    return answer();
  }

 private:
  template <class Start>
  boost::system::error_code within_patience(Start start) {
    stream_.expires_after(kPatience);
    boost::system::error_code result = asio::error::would_block;
    start([&](boost::system::error_code ec, std::size_t) { result = ec; });
    io_.restart();
    io_.run();
    stream_.expires_never();
    if (result == http::error::need_buffer) result = {};
    return result;
  }

  asio::io_context io_;
  beast::tcp_stream stream_{io_};
  beast::flat_buffer buffer_;
};

// The interface's realtime socket on the relay, opened with the hello carrying the local
// token; its reads and its close give up after the patience.
class SocketClient {
 public:
  explicit SocketClient(const LocalEndpoint& relay) {
    beast::get_lowest_layer(ws_).connect(relay.local_address());
    ws_.handshake("127.0.0.1", "/api/v1/ws");
    ws_.text(true);
    ws_.write(asio::buffer(R"({"type":"hello","token":")" + relay.token() + R"("})"));
  }

  // What ends the next read, or nothing when a message came.
  boost::system::error_code read() {
    beast::flat_buffer message;
    return within_patience([&](auto done) { ws_.async_read(message, std::move(done)); });
  }
  boost::system::error_code close() {
    return within_patience([&](auto done) {
      ws_.async_close(
          beast::websocket::close_code::normal,
          [done = std::move(done)](boost::system::error_code ec) mutable { done(ec, 0); });
    });
  }
  // Goes away without a closing handshake.
  void drop() { beast::get_lowest_layer(ws_).close(); }

 private:
  template <class Start>
  boost::system::error_code within_patience(Start start) {
    beast::get_lowest_layer(ws_).expires_after(kPatience);
    boost::system::error_code result = asio::error::would_block;
    start([&](boost::system::error_code ec, std::size_t) { result = ec; });
    io_.restart();
    io_.run();
    return result;
  }

  asio::io_context io_;
  beast::websocket::stream<beast::tcp_stream> ws_{io_};
};

// One request to the relay over a fresh loopback connection; the answer.
inline http::response<http::string_body> call(const LocalEndpoint& relay,
                                              http::request<http::string_body> req) {
  Client client(relay.local_address());
  return client.call(std::move(req));
}

inline http::request<http::string_body> get(std::string target,
                                            std::optional<std::string> auth = {},
                                            http::verb verb = http::verb::get) {
  http::request<http::string_body> req{verb, target, 11};
  if (auth) req.set(http::field::authorization, *auth);
  return req;
}

// A relay in front of a test hub that records what reached it.
struct Fixture {
  TestIdentity identity = TestIdentity::make();
  TestHub hub;
  std::atomic<int> browses{0};
  std::optional<tcp::endpoint> found;
  std::chrono::milliseconds browse_takes{0};  // a real browse listens for its whole window
  std::atomic<std::int64_t> browse_took_ms{0};
  std::unique_ptr<LocalEndpoint> relay;

  using Tune = std::function<void(LocalEndpoint::Settings&)>;

  explicit Fixture(TestHub::Respond respond = {}, std::optional<tcp::endpoint> start_at = {},
                   std::string pin = {})
      : hub(identity, TestHub::Options{false, false, respond ? respond : [](const auto&) {
                                         return answer(200, R"({"ok":true})");
                                       }}) {
    start_relay(start_at, pin, {});
  }
  // A hub that writes its answers itself.
  Fixture(TestHub::Write write, Tune tune)
      : Fixture(TestHub::Options{.respond = {}, .write = std::move(write)}, std::move(tune)) {}
  // A hub as the options say.
  Fixture(TestHub::Options options, Tune tune) : hub(identity, std::move(options)) {
    start_relay({}, {}, std::move(tune));
  }

  void start_relay(std::optional<tcp::endpoint> start_at, std::string pin, Tune tune) {
    LocalEndpoint::Settings s;
    s.hub_id = "hub-1";
    s.fingerprint = pin.empty() ? sha256_of(identity.cert_der) : pin;
    s.device_token = kDevice;
    s.address = start_at.value_or(hub.endpoint());
    s.browse = [this](const std::string& id) -> std::optional<tcp::endpoint> {
      ++browses;
      const auto started = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(browse_takes);
      browse_took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
      return id == "hub-1" ? found : std::nullopt;
    };
    if (tune) tune(s);
    relay = std::move(*LocalEndpoint::start(std::move(s)));
  }
  std::string bearer() const { return "Bearer " + relay->token(); }

  // The relay's threads end after it, with the browse above among what they may still call.
  ~Fixture() { stop_relay(); }
  void stop_relay() {
    if (!relay) return;
    auto ended = relay->ended();
    relay.reset();
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
};

inline asio::awaitable<void> write_text(TestHub::TlsSocket& socket, std::string_view bytes) {
  co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
}

inline asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Told once, from the hub's thread, and waited for by the test; a second telling is ignored.
class Signal {
 public:
  void tell() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  // Whether it was told within `guard` (a bound only against a hang).
  bool told_within(std::chrono::seconds guard) const {
    return future_.wait_for(guard) == std::future_status::ready;
  }

 private:
  std::once_flag once_;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

}  // namespace kelpo::client::testing
