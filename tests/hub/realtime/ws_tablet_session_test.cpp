#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "hub/net/server.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/realtime/ws_fixture.hpp"
#include "hub/realtime/ws_session.hpp"

// Realtime sessions of a table tablet over a real socket, with the store replaced by fakes: one
// table lookup can be held, so the session stops reading the broadcast exactly while the test
// publishes, which makes falling behind deterministic.
namespace kelpo::hub::realtime {
namespace {

using namespace testing::ws_names;

// Holds the first table lookup until released; later lookups pass at once.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    if (used_) return;
    used_ = true;
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false;
  bool entered_ = false;
  bool open_ = false;
};

EventFrame order_frame(std::int64_t seq) {
  EventFrame frame;
  frame.seq = seq;
  frame.type = "order.paid";
  frame.entity = "order";
  frame.entity_id = "o" + std::to_string(seq);
  frame.topic = "orders";
  frame.json = std::make_shared<const std::string>("{}");
  return frame;
}

std::string reduced_text(std::int64_t seq) { return reduced_frame(order_frame(seq)); }

class TabletSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto services = std::make_shared<Services>();
    services->events.latest_seq = [] { return std::int64_t{0}; };
    services->events.since = [](std::int64_t, std::int64_t) { return std::vector<store::Event>{}; };
    services->hub_id = [] { return std::string("hub-1"); };
    services->lookups.device_table =
        [this](std::string_view) -> std::expected<std::optional<std::string>, std::string> {
      if (device_table_fails_) return std::unexpected(std::string("database is locked"));
      return std::optional<std::string>("T");
    };
    services->lookups.table_of_entity = [this](std::string_view, std::string_view) {
      gate_.pass();
      return std::optional<std::string>("T");
    };
    ResolveCaller resolve = [](std::string_view, bool) {
      auto device = std::make_shared<CurrentDevice>();
      device->id = "tab";
      device->kind = "table";
      device->table_id = "T";
      return std::optional<Caller>(Caller{device});
    };
    auto host = std::make_shared<SessionHost>(realtime_, services, resolve, SessionHost::Options{});
    auto bound = runtime_.bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    listener_ = std::move(*bound);
    listener_->set_websocket_host(host);
    listener_->serve_plain([](Request&) { return Response::text(404, "no"); });
  }
  void TearDown() override {
    gate_.open();
    listener_->stop_and_wait();
  }

  using Client = testing::PlainWsClient;

  // Connected and welcomed: the session's receiver exists from here on.
  std::unique_ptr<Client> welcomed() {
    auto client = testing::connect_plain(std::to_string(listener_->port()), 20);
    client->ws.write(asio::buffer(std::string(R"({"type":"hello","token":"t"})")));
    EXPECT_EQ(client->next(), R"({"hubId":"hub-1","seq":0,"type":"welcome"})");
    return client;
  }

  std::shared_ptr<Realtime> realtime_ = new_broadcaster();
  Gate gate_;
  bool device_table_fails_ = false;
  ServerRuntime runtime_{1, 1};
  std::unique_ptr<Listener> listener_;
};

TEST_F(TabletSessionTest, FallingBehindTheBroadcastGivesResyncLaggedAndTheSessionGoesOn) {
  auto client = welcomed();
  auto& broadcast = *realtime_->broadcast;
  broadcast.send(order_frame(1));
  // The session holds frame 1 in its table lookup: everything sent now waits in its receiver,
  // and 75 more than the channel keeps are lost to it.
  ASSERT_TRUE(gate_.wait_entered());
  const std::int64_t last = 1 + static_cast<std::int64_t>(kBroadcastCapacity) + 75;
  for (std::int64_t seq = 2; seq <= last; ++seq) broadcast.send(order_frame(seq));
  gate_.open();

  EXPECT_EQ(client->next(), reduced_text(1));
  EXPECT_EQ(client->next(), R"({"reason":"lagged","type":"resync"})");
  // It goes on with the oldest frame still held, in order, and still answers pings.
  for (std::int64_t seq = last - static_cast<std::int64_t>(kBroadcastCapacity) + 1; seq <= last;
       ++seq) {
    ASSERT_EQ(client->next(), reduced_text(seq)) << "seq " << seq;
  }
  client->ws.write(asio::buffer(std::string(R"({"type":"ping"})")));
  EXPECT_EQ(client->next(), R"({"type":"pong"})");
  EXPECT_TRUE(realtime_->live.is_online("tab"));
}

TEST_F(TabletSessionTest, ATabletFollowsTheTableItsDeviceRecordNamesAtHello) {
  device_table_fails_ = true;  // only the device record read at sign-in knows the table
  gate_.open();
  auto client = welcomed();
  auto menu = order_frame(2);
  menu.type = "product.updated";
  menu.entity = "product";
  menu.topic = "menu";
  realtime_->broadcast->send(order_frame(1));
  realtime_->broadcast->send(menu);
  EXPECT_EQ(client->next(), reduced_text(1));
  EXPECT_EQ(client->next(), reduced_frame(menu));
}

}  // namespace
}  // namespace kelpo::hub::realtime
