#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "hub/hub.hpp"
#include "hub/realtime/realtime_store_fixture.hpp"
#include "hub/token.hpp"

namespace kelpo::hub::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A running hub on loopback with short WebSocket limits, and a plain synchronous client.
class WsSessionTest : public testing::RealtimeStoreTest {
 protected:
  void SetUp() override {
    RealtimeStoreTest::SetUp();
    HubConfig config;
    config.local_token = new_token();
    config.store = store();
    config.realtime_hello_timeout = 300ms;
    config.realtime_idle_timeout = 1500ms;
    auto started = start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    hub_ = std::move(*started);
    port_ = hub_->local_address().substr(hub_->local_address().rfind(':') + 1);
  }
  void TearDown() override { hub_.reset(); }

  struct Client {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};

    // The next text message, or nothing once the hub ended the session (or after 5 s).
    std::optional<std::string> next() {
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return std::nullopt;
      return beast::buffers_to_string(buffer.data());
    }
    void send(const std::string& text) { ws.write(asio::buffer(text)); }
  };

  std::unique_ptr<Client> connect() {
    auto client = std::make_unique<Client>();
    tcp::resolver resolver(client->io);
    asio::connect(client->ws.next_layer(), resolver.resolve("127.0.0.1", port_));
    timeval tv{5, 0};  // a hub that never answers fails the test instead of hanging it
    ::setsockopt(client->ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    client->ws.handshake("127.0.0.1", "/api/v1/ws");
    client->ws.text(true);
    return client;
  }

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

TEST_F(WsSessionTest, PingsKeepASessionAliveAndSilenceEndsIt) {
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
