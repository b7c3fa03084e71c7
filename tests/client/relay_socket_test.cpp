#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <map>

#include "client/relay.hpp"
#include "client/socket_hub.hpp"

// The realtime socket through the relay under load: several sockets at once, each copying
// messages both ways at the same time, on a relay whose runtime has several threads. Both
// directions of one socket share its two streams, so any step of one that runs beside a step of
// the other on another thread corrupts them; these tests keep both directions busy long enough
// for that to show.
namespace kelpo::client::relay {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using testing::Inbox;
using testing::SocketHub;
using testing::TestIdentity;

const std::string kDevice = "device-token-0123";
constexpr int kLanes = 8;
constexpr int kMessages = 500;
constexpr int kHubClosesAfter = kMessages / 2;
// Only a guard against a hang; a round takes a fraction of this.
constexpr auto kGuard = 30s;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

enum class Closer { client, hub };

// One socket of the interface, as its side saw it.
struct Lane {
  int lane = 0;
  Inbox inbox;  // the hub's messages
  int sent = 0;
  std::string failure;  // a connect, handshake or hello that failed
  boost::system::error_code read_end;
  websocket::close_reason close_received;
  std::optional<boost::system::error_code> own_close;
  bool finished = false;
};

asio::awaitable<void> send_messages(websocket::stream<beast::tcp_stream>& ws, Lane& lane,
                                    int limit) {
  for (int i = 0; i < limit && !lane.read_end; ++i) {
    const auto bytes = testing::message_bytes('c', lane.lane, i);
    ws.text(testing::message_is_text(i));
    auto [ec, n] = co_await ws.async_write(asio::buffer(bytes), kTuple);
    if (ec) co_return;
    ++lane.sent;
  }
}

asio::awaitable<void> read_messages(websocket::stream<beast::tcp_stream>& ws, Lane& lane,
                                    std::optional<int> limit) {
  beast::flat_buffer message;
  while (!limit || lane.inbox.seen < *limit) {
    auto [ec, n] = co_await ws.async_read(message, kTuple);
    if (ec) {
      lane.read_end = ec;
      lane.close_received = ws.reason();
      co_return;
    }
    lane.inbox.take(beast::buffers_to_string(message.data()), ws.got_text());
    message.consume(message.size());
  }
}

// Opens a socket on the relay and sends the hello, then sends its messages while it reads the
// hub's. When the interface closes, it sends and reads `kMessages` each way, then closes; when
// the hub closes, it goes on sending until the hub's close reaches it (many more messages than
// the hub waits for, so the close crosses messages still on their way).
asio::awaitable<void> drive(tcp::endpoint relay, std::string token, Closer closer, Lane& lane) {
  using namespace asio::experimental::awaitable_operators;
  websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
  auto [connect_error] = co_await beast::get_lowest_layer(ws).async_connect(relay, kTuple);
  if (connect_error) {
    lane.failure = "connect: " + connect_error.message();
    co_return;
  }
  auto [handshake_error] = co_await ws.async_handshake("127.0.0.1", "/api/v1/ws", kTuple);
  if (handshake_error) {
    lane.failure = "handshake: " + handshake_error.message();
    co_return;
  }
  const std::string hello = R"({"type":"hello","token":")" + token + R"(","lane":")" +
                            std::to_string(lane.lane) + R"("})";
  ws.text(true);
  auto [hello_error, hello_bytes] = co_await ws.async_write(asio::buffer(hello), kTuple);
  if (hello_error) {
    lane.failure = "hello: " + hello_error.message();
    co_return;
  }
  if (closer == Closer::client) {
    co_await (send_messages(ws, lane, kMessages) && read_messages(ws, lane, kMessages));
    auto [close_error] = co_await ws.async_close(websocket::close_code::normal, kTuple);
    lane.own_close = close_error;
  } else {
    co_await (send_messages(ws, lane, 40 * kMessages) && read_messages(ws, lane, std::nullopt));
  }
  lane.finished = true;
}

// A relay with four runtime threads in front of a socket hub, pinned to the hub's certificate.
struct Bridge {
  TestIdentity identity = TestIdentity::make();
  SocketHub hub;
  std::unique_ptr<LocalEndpoint> relay;

  explicit Bridge(SocketHub::Options options) : hub(identity, options) {
    LocalEndpoint::Settings s;
    s.hub_id = "hub-1";
    s.fingerprint = testing::sha256_of(identity.cert_der);
    s.device_token = kDevice;
    s.address = hub.endpoint();
    s.browse = [](const std::string&) { return std::optional<tcp::endpoint>(); };
    s.threads = 4;
    auto started = LocalEndpoint::start(std::move(s));
    if (started) relay = std::move(*started);
  }
};

struct Round {
  std::vector<Lane> lanes;
  std::map<int, SocketHub::Session> sessions;  // by lane
  std::size_t sessions_ended = 0;
};

// Runs `kLanes` sockets at once through one relay, all on one client thread, until each has
// ended; then what the hub saw of each. With `stop_midway`, the relay's endpoint is stopped once
// every socket has had a message from the hub, and a connection to its port after that is
// recorded in `late_connect`.
Round run_round(Closer closer, bool stop_midway = false,
                boost::system::error_code* late_connect = nullptr) {
  SocketHub::Options options;
  options.to_send = kMessages;
  if (closer == Closer::hub) options.close_after = kHubClosesAfter;
  Bridge bridge(options);
  Round round;
  if (!bridge.relay) {
    ADD_FAILURE() << "the relay did not start";
    return round;
  }
  round.lanes.resize(kLanes);
  {
    asio::io_context io;
    for (int i = 0; i < kLanes; ++i) {
      Lane& lane = round.lanes[static_cast<std::size_t>(i)];
      lane.lane = i;
      lane.inbox = Inbox{'h', i};
      asio::co_spawn(io, drive(bridge.relay->local_address(), bridge.relay->token(), closer, lane),
                     [&lane](std::exception_ptr e) {
                       if (e) lane.failure = "the client threw";
                     });
    }
    if (stop_midway) {
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            asio::steady_timer tick(co_await asio::this_coro::executor);
            auto all_going = [&] {
              for (const auto& lane : round.lanes) {
                if (lane.inbox.seen == 0 && lane.failure.empty()) return false;
              }
              return true;
            };
            while (!all_going()) {
              tick.expires_after(1ms);
              co_await tick.async_wait(kTuple);
            }
            const auto port = bridge.relay->local_address();
            bridge.relay.reset();
            tcp::socket late(co_await asio::this_coro::executor);
            auto [ec] = co_await late.async_connect(port, kTuple);
            if (late_connect) *late_connect = ec;
          },
          asio::detached);
    }
    io.run_for(kGuard);
  }
  const auto ended = bridge.hub.ended(kLanes, kGuard);
  round.sessions_ended = ended.size();
  for (const auto& session : ended) round.sessions.emplace(session.inbox.lane, session);
  return round;
}

// What every socket's session shows of the way it was opened: the hub's route and name, and
// the hello with the device token in place of the local one, its members in ascending order.
void expect_opened_as_the_hub_expects(const SocketHub::Session& s, int lane) {
  EXPECT_EQ(s.server_name, "kelpo-hub");
  EXPECT_EQ(s.target, "/api/v1/ws");
  EXPECT_EQ(s.host, "kelpo-hub");
  EXPECT_EQ(s.hello, R"({"lane":")" + std::to_string(lane) +
                         R"(","token":"device-token-0123","type":"hello"})");
}

// The hub's session of `lane`, opened as the hub expects; null (a failure) when there is none.
const SocketHub::Session* session_of(const Round& round, int lane) {
  auto it = round.sessions.find(lane);
  if (it == round.sessions.end()) {
    ADD_FAILURE() << "no hub session for this lane";
    return nullptr;
  }
  expect_opened_as_the_hub_expects(it->second, lane);
  return &it->second;
}

TEST(RelaySocket, EveryMessageCrossesInOrderBothWaysAndTheInterfacesCloseReachesTheHub) {
  const auto round = run_round(Closer::client);
  EXPECT_EQ(round.sessions_ended, static_cast<std::size_t>(kLanes));
  for (const auto& lane : round.lanes) {
    SCOPED_TRACE("lane " + std::to_string(lane.lane));
    EXPECT_TRUE(lane.finished);
    EXPECT_EQ(lane.failure, "");
    EXPECT_EQ(lane.sent, kMessages);
    EXPECT_EQ(lane.inbox.seen, kMessages);
    EXPECT_EQ(lane.inbox.fault, "");
    EXPECT_EQ(lane.own_close, boost::system::error_code());
    const auto* s = session_of(round, lane.lane);
    if (s == nullptr) continue;
    EXPECT_EQ(s->sent, kMessages);
    EXPECT_EQ(s->inbox.seen, kMessages);
    EXPECT_EQ(s->inbox.fault, "");
    EXPECT_EQ(s->read_end, websocket::error::closed) << s->read_end.message();
    EXPECT_EQ(s->peer_close.code, websocket::close_code::normal);
  }
}

TEST(RelaySocket, StoppingTheEndpointLeavesOpenSocketsToTheirOwnEnd) {
  boost::system::error_code late_connect;
  const auto round = run_round(Closer::client, true, &late_connect);
  EXPECT_EQ(late_connect, asio::error::connection_refused) << late_connect.message();
  EXPECT_EQ(round.sessions_ended, static_cast<std::size_t>(kLanes));
  for (const auto& lane : round.lanes) {
    SCOPED_TRACE("lane " + std::to_string(lane.lane));
    EXPECT_TRUE(lane.finished);
    EXPECT_EQ(lane.failure, "");
    EXPECT_EQ(lane.inbox.seen, kMessages);
    EXPECT_EQ(lane.inbox.fault, "");
    const auto* s = session_of(round, lane.lane);
    if (s == nullptr) continue;
    EXPECT_EQ(s->inbox.seen, kMessages);
    EXPECT_EQ(s->read_end, websocket::error::closed) << s->read_end.message();
  }
}

TEST(RelaySocket, AHubsCloseReachesTheInterfaceWhileItIsStillSending) {
  const auto round = run_round(Closer::hub);
  EXPECT_EQ(round.sessions_ended, static_cast<std::size_t>(kLanes));
  for (const auto& lane : round.lanes) {
    SCOPED_TRACE("lane " + std::to_string(lane.lane));
    EXPECT_TRUE(lane.finished);
    EXPECT_EQ(lane.failure, "");
    // The hub closed only after all of its messages were out, so every one arrives first.
    EXPECT_EQ(lane.inbox.seen, kMessages);
    EXPECT_EQ(lane.inbox.fault, "");
    EXPECT_EQ(lane.read_end, websocket::error::closed) << lane.read_end.message();
    EXPECT_EQ(lane.close_received.code, SocketHub::kStopping.code);
    EXPECT_EQ(lane.close_received.reason, SocketHub::kStopping.reason);
    const auto* s = session_of(round, lane.lane);
    if (s == nullptr) continue;
    EXPECT_EQ(s->sent, kMessages);
    EXPECT_GE(s->inbox.seen, kHubClosesAfter);
    EXPECT_LE(s->inbox.seen, lane.sent);
    EXPECT_EQ(s->inbox.fault, "");
    EXPECT_EQ(s->own_close, boost::system::error_code());
  }
}

}  // namespace
}  // namespace kelpo::client::relay
