#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <future>
#include <thread>

#include "hub/api/auth.hpp"
#include "hub/api/token.hpp"
#include "hub/hub.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/realtime/realtime_store_fixture.hpp"
#include "hub/realtime/ws_fixture.hpp"
#include "hub/realtime/ws_session.hpp"
#include "store/direct_rows.hpp"
#include "store/event_types.hpp"

namespace kelpo::hub::realtime {
namespace {

using namespace testing::ws_names;

// A session host run directly on a store, with no server around it.
class WsSessionHostBuffer : public testing::RealtimeStoreTest {};

// A running hub on loopback with a short hello limit, and a plain synchronous client. Only the
// tests of the idle limit shorten it: elsewhere a loaded machine must not end a session early.
class WsSessionTest : public testing::RealtimeStoreTest {
 protected:
  void SetUp() override {
    RealtimeStoreTest::SetUp();
    HubConfig config;
    config.local_token = new_token();
    config.store = std::make_unique<store::Store>(store());
    config.realtime_hello_timeout = 300ms;
    config.realtime_idle_timeout = idle_timeout();
    auto started = start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    hub_ = std::move(*started);
    port_ = hub_->local_address().substr(hub_->local_address().rfind(':') + 1);
  }
  void TearDown() override { hub_.reset(); }

  virtual std::chrono::milliseconds idle_timeout() const { return 60s; }

  using Client = testing::PlainWsClient;
  std::unique_ptr<Client> connect() { return testing::connect_plain(port_, 5); }

  std::string hello(std::string extra = "") {
    return R"({"type":"hello","token":")" + hub_->local_token() + "\"" + extra + "}";
  }

  std::unique_ptr<HubHandle> hub_;
  std::string port_;
};

TEST_F(WsSessionTest, ASilentClientIsDroppedAfterTheHelloTimeWithNoMessage) {
  auto client = connect();
  EXPECT_EQ(client->next(), std::nullopt);
}

TEST_F(WsSessionTest, ABinaryFirstMessageEndsTheSessionWithNoMessage) {
  auto client = connect();
  client->ws.binary(true);
  client->send(hello());
  EXPECT_EQ(client->next(), std::nullopt);
}

TEST_F(WsSessionTest, AControlFrameFirstEndsTheSessionWithNoMessage) {
  for (const bool ping : {true, false}) {
    auto client = connect();
    beast::error_code ec;  // the hub may already have closed when the hello goes out
    if (ping) {
      client->ws.ping({}, ec);
    } else {
      client->ws.pong({}, ec);
    }
    client->ws.write(asio::buffer(hello()), ec);
    EXPECT_EQ(client->next(), std::nullopt) << (ping ? "ping" : "pong");
  }
}

class WsSessionIdleTest : public WsSessionTest {
 protected:
  std::chrono::milliseconds idle_timeout() const override { return 1500ms; }
};

TEST_F(WsSessionIdleTest, ControlPingsAlsoKeepALiveSessionOpen) {
  auto client = connect();
  client->send(hello());
  ASSERT_TRUE(client->next());
  // Only control pings, every 100 ms for longer than the 1.5 s idle limit.
  beast::error_code ec;
  for (int i = 0; i < 20 && !ec; ++i) {
    client->ws.ping({}, ec);
    std::this_thread::sleep_for(100ms);
  }
  client->ws.write(asio::buffer(std::string(R"({"type":"ping"})")), ec);
  EXPECT_EQ(client->next(), R"({"type":"pong"})");
}

TEST_F(WsSessionIdleTest, PingsKeepASessionAliveAndSilenceEndsIt) {
  auto client = connect();
  client->send(hello());
  auto welcome = client->next();
  ASSERT_TRUE(welcome);
  EXPECT_TRUE(welcome->starts_with(R"({"hubId":")"));
  // Pings every 250 ms for longer than the idle limit; a second hello is ignored.
  client->send(hello(R"(,"since":0)"));
  for (int i = 0; i < 8; ++i) {
    client->send(R"({"type":"ping"})");
    EXPECT_EQ(client->next(), R"({"type":"pong"})");
    std::this_thread::sleep_for(250ms);
  }
  // Frames sent by the hub do not count: the session ends though an event arrives.
  commit(store::EventType::OrderPaid);
  auto frame = client->next();
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->find(R"("event":"order.paid")"), std::string::npos);
  EXPECT_EQ(client->next(), std::nullopt);
}

TEST_F(WsSessionTest, AnotherDevicesRevocationIsAnOrdinaryFrame) {
  auto client = connect();
  client->send(hello());
  ASSERT_TRUE(client->next());
  commit(store::EventType::DeviceRevoked, "any-device");
  auto frame = client->next();
  ASSERT_TRUE(frame);  // an ordinary devices frame: the session goes on
  EXPECT_NE(frame->find(R"("event":"device.revoked")"), std::string::npos);
  client->send(R"({"type":"ping"})");
  EXPECT_EQ(client->next(), R"({"type":"pong"})");
}

}  // namespace
}  // namespace kelpo::hub::realtime

namespace kelpo::hub::realtime {
namespace {

// A paired device on the network (TLS) listener: its sessions are counted as online.
class WsDeviceSessionTest : public testing::RealtimeStoreTest {
 protected:
  void SetUp() override {
    RealtimeStoreTest::SetUp();
    store::testing::exec(store(),
                         "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) "
                         "VALUES ('reg', 'Register', 'register', ?, 0, 0)",
                         auth::hash_token(kToken));
    HubConfig config;
    config.local_token = new_token();
    config.store = std::make_unique<store::Store>(store());
    config.data_dir = dir_.path();
    config.lan_host = "127.0.0.1";
    config.lan_port = 0;
    config.announce = false;
    auto started = start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    hub_ = std::move(*started);
    ASSERT_TRUE(hub_->network_address());
    port_ = hub_->network_address()->substr(hub_->network_address()->rfind(':') + 1);
  }
  void TearDown() override { hub_.reset(); }

  struct Client {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    websocket::stream<beast::ssl_stream<tcp::socket>> ws{io, tls};
    std::optional<std::string> next() { return testing::next_message(io, ws, 5s); }
  };

  // Connected, hello accepted and the live loop reached (a pong comes only from there).
  std::unique_ptr<Client> live_session() {
    auto client = std::make_unique<Client>();
    tcp::resolver resolver(client->io);
    auto& socket = beast::get_lowest_layer(client->ws);
    asio::connect(socket, resolver.resolve("127.0.0.1", port_));
    client->ws.next_layer().handshake(asio::ssl::stream_base::client);
    client->ws.handshake("kelpo-hub", "/api/v1/ws");
    client->ws.text(true);
    client->ws.write(asio::buffer(std::string(R"({"type":"hello","token":")") + kToken + "\"}"));
    EXPECT_TRUE(client->next());  // welcome
    client->ws.write(asio::buffer(std::string(R"({"type":"ping"})")));
    EXPECT_EQ(client->next(), R"({"type":"pong"})");
    return client;
  }

  bool online() const { return hub_->state()->realtime->live.is_online("reg"); }
  // The hub notices a closed client on its own time; wait for it, bounded.
  bool becomes_offline() const {
    for (int i = 0; i < 500 && online(); ++i) std::this_thread::sleep_for(10ms);
    return !online();
  }

  static constexpr const char* kToken =
      "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::unique_ptr<HubHandle> hub_;
  std::string port_;
};

TEST_F(WsDeviceSessionTest, ADeviceStaysOnlineUntilItsLastSessionEnds) {
  EXPECT_FALSE(online());
  auto first = live_session();
  EXPECT_TRUE(online());
  auto second = live_session();
  beast::error_code ignored;
  beast::get_lowest_layer(first->ws).close(ignored);
  first.reset();
  // The second session still answers, and the device is still online afterwards.
  second->ws.write(asio::buffer(std::string(R"({"type":"ping"})")));
  EXPECT_EQ(second->next(), R"({"type":"pong"})");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(online());
  beast::get_lowest_layer(second->ws).close(ignored);
  EXPECT_TRUE(becomes_offline());
}

// The server keeps the buffer it read the upgrade's head into until the session ends; a live
// session has given that buffer's memory back, since it reads only through its own.
TEST_F(WsSessionHostBuffer, ALiveSessionHoldsNoMemoryInTheServersHeadBuffer) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  SessionHost host(
      new_broadcaster(), std::make_shared<const Services>(store_services(store())),
      [](std::string_view, bool) -> std::optional<Caller> { return Caller{}; },
      SessionHost::Options{});
  beast::flat_buffer head_buffer;
  std::size_t head_capacity = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        beast::tcp_stream stream(co_await acceptor.async_accept(asio::use_awaitable));
        beast::http::request_parser<beast::http::string_body> parser;
        co_await beast::http::async_read_header(stream, head_buffer, parser, asio::use_awaitable);
        head_capacity = head_buffer.capacity();
        co_await host.run(stream, head_buffer, parser.release(), false, nullptr);
      },
      asio::detached);
  std::thread server([&] { io.run_for(30s); });  // a bound, should the session not end

  auto client = testing::connect_plain(std::to_string(acceptor.local_endpoint().port()), 5);
  client->send(R"({"type":"hello","token":"any"})");
  const auto welcome = client->next();
  std::promise<std::size_t> live_capacity;
  asio::post(io, [&] { live_capacity.set_value(head_buffer.capacity()); });
  const std::size_t capacity = live_capacity.get_future().get();
  client->ws.next_layer().close();
  server.join();

  ASSERT_TRUE(welcome);
  EXPECT_TRUE(welcome->starts_with(R"({"hubId":")")) << *welcome;
  EXPECT_GT(head_capacity, 0u);
  EXPECT_EQ(capacity, 0u);
}

// The socket's path answers like every other path of the API as far as browsers are concerned:
// a preflight goes to the cross-origin layer, and a refused handshake carries the allow-origin.
TEST(WsSessionHost, LeavesPreflightsToTheRouterAndRefusesWithTheCrossOriginHeaders) {
  SessionHost host(
      new_broadcaster(), nullptr,
      [](std::string_view, bool) -> std::optional<Caller> { return std::nullopt; },
      SessionHost::Options{});
  Request request;
  request.path = "/api/v1/ws";
  request.method = Method::options;
  EXPECT_FALSE(host.handles(request));

  for (const Method method : {Method::get, Method::post}) {
    request.method = method;
    EXPECT_TRUE(host.handles(request));
    const auto refused = host.refusal(request);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->headers.find("access-control-allow-origin"), "*");
  }
}

}  // namespace
}  // namespace kelpo::hub::realtime
