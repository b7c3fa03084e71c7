#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>

#include "client/relay_fixture.hpp"

// The realtime socket when the hub does not answer: the bridge lets go of both sides.
namespace kelpo::client::relay {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using testing::Fixture;
using testing::Signal;
using testing::SocketClient;
using testing::TestHub;

constexpr auto kGuard = 20s;  // only against a hang
constexpr auto kNever = std::chrono::milliseconds(std::chrono::hours(1));

enum class HubStalls { on_the_upgrade, on_the_close };

// A hub that reads the socket's upgrade and then, on the upgrade or after taking the socket and
// its hello, reads nothing more (so it never answers), until the relay closes the connection.
TestHub::Write stalling_hub(HubStalls stalls, std::shared_ptr<Signal> asked,
                            std::shared_ptr<Signal> let_go) {
  return [=](TestHub::TlsSocket& s) -> asio::awaitable<void> {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    auto [read_error, n] = co_await http::async_read(s, buffer, upgrade, tuple);
    if (read_error) co_return;
    if (stalls == HubStalls::on_the_close) {
      websocket::stream<TestHub::TlsSocket&> ws(s);
      auto [accept_error] = co_await ws.async_accept(upgrade, tuple);
      if (accept_error) co_return;
      boost::beast::flat_buffer hello;
      auto [hello_error, hello_bytes] = co_await ws.async_read(hello, tuple);
      if (hello_error) co_return;
    }
    asked->tell();
    co_await testing::drain_until_closed(s);
    let_go->tell();
  };
}

TEST(RelayBridge, AHubThatDoesNotAnswerIsLetGoAfterTheBound) {
  struct Case {
    const char* what;
    HubStalls stalls;
    bool interface_closes;  // else it waits for a message
  };
  const Case cases[] = {
      {"the hub never answers the upgrade", HubStalls::on_the_upgrade, false},
      {"the hub never answers the interface's close", HubStalls::on_the_close, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto asked = std::make_shared<Signal>();
    auto let_go = std::make_shared<Signal>();
    Fixture f(TestHub::Options{.exchange = stalling_hub(c.stalls, asked, let_go)},
              [](LocalEndpoint::Settings& s) { s.deadlines.answer_head = 250ms; });
    SocketClient socket(*f.relay);
    ASSERT_TRUE(asked->told_within(kGuard));
    const auto end = c.interface_closes ? socket.close() : socket.read();
    EXPECT_NE(end, boost::beast::error::timeout) << "the relay kept the socket";
    if (!c.interface_closes) EXPECT_EQ(end, websocket::error::closed) << end.message();
    EXPECT_TRUE(let_go->told_within(kGuard)) << "the hub's connection stayed open";
  }
}

TEST(RelayBridge, AnInterfaceThatGoesAwayDuringTheUpgradeClosesTheHubsConnection) {
  auto asked = std::make_shared<Signal>();
  auto let_go = std::make_shared<Signal>();
  Fixture f(TestHub::Options{.exchange = stalling_hub(HubStalls::on_the_upgrade, asked, let_go)},
            [](LocalEndpoint::Settings& s) { s.deadlines.answer_head = kNever; });
  {
    SocketClient socket(*f.relay);
    ASSERT_TRUE(asked->told_within(kGuard));
    socket.drop();
  }
  EXPECT_TRUE(let_go->told_within(kGuard)) << "the hub's connection stayed open";
}

}  // namespace
}  // namespace kelpo::client::relay
