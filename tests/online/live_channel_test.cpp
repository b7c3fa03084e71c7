#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "online/supervisor.hpp"
#include "skip_test.hpp"
#include "support.hpp"

// The live channel against soketi, a real Pusher-protocol server (installed by
// scripts/install-peers), with the fake service authorising the channel and holding the inbox.
namespace kelpo::online {
namespace {

using namespace std::chrono_literals;
using core::json::Json;

const std::filesystem::path kSoketi =
    std::filesystem::path(KELPO_PEERS) / "soketi/node_modules/@soketi/soketi/bin/server.js";

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class LiveChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSoketi)) {
      KELPO_SKIP_TEST("soketi is not installed");
    }
    if (!service_.running()) {
      KELPO_SKIP_TEST("python3 or openssl is missing");
    }
    HttpOptions options = service_.http_options();
    options.allow_cleartext_channel = true;  // soketi speaks plain ws on loopback
    shared_->http = std::make_shared<HttpClient>(options);
    shared_->executor = runtime_.executor();
    shared_->kv = kv_;
    shared_->log = log_.sink();
    shared_->pre_orders = pre_orders_;
    shared_->menu_pending = false;
    start_soketi();
  }
  void TearDown() override {
    if (shared_->executor) stop_tasks(*shared_);
    testing::stop_process(soketi_);
  }

  void start_soketi() {
    soketi_ = testing::start_process({"node", kSoketi.string(), "start"},
                                     {{"SOKETI_PORT", std::to_string(port_)},
                                      {"SOKETI_METRICS_SERVER_PORT", std::to_string(metrics_port_)},
                                      {"SOKETI_METRICS_ENABLED", "false"}},
                                     service_.folder() / "soketi.log");
    HttpRequest probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port_) + "/";
    const bool up = wait_for(
        [&] {
          auto answer = testing::run(runtime_, shared_->http->exchange(probe));
          return answer && answer->status == 200;
        },
        20s);
    ASSERT_TRUE(up) << testing::read_file(service_.folder() / "soketi.log");
  }

  Json control(const std::string& path, const std::string& body) {
    HttpRequest r;
    r.method = boost::beast::http::verb::post;
    r.url = service_.base() + path;
    r.body = body;
    r.content_type = "application/json";
    r.read_body = true;
    auto answer = testing::run(runtime_, shared_->http->exchange(r));
    EXPECT_TRUE(answer);
    if (!answer || answer->body.empty()) return Json();
    return core::json::parse(answer->body).value_or(Json());
  }

  std::vector<std::string> received(std::string_view path) {
    auto list = control("/_control/received", "");
    std::vector<std::string> bodies;
    if (!list.is_array()) return bodies;
    for (const Json& item : list.as_array()) {
      if (item.find("path")->as_string() == path) bodies.push_back(item.find("body")->as_string());
    }
    return bodies;
  }

  int port_ = free_port();
  int metrics_port_ = free_port();
  testing::FakeService service_{port_};
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<testing::MemoryKeyValues> kv_ = std::make_shared<testing::MemoryKeyValues>();
  std::shared_ptr<testing::FakePreOrders> pre_orders_ = std::make_shared<testing::FakePreOrders>();
  testing::LogLines log_;
  pid_t soketi_ = 0;
  // Last, so that its thread stops before anything its tasks use goes away.
  Runtime runtime_;
};

TEST_F(LiveChannelTest, SubscribesTakesInTheInboxAndPushesAndComesBackAfterARestart) {
  const core::online::Link link{
      service_.base(),
      {7, "Casa"},
      "private-hub.7",
      {"app-key", "127.0.0.1", static_cast<std::uint16_t>(port_), "http"}};
  kv_->put("link", core::json::write(link));
  kv_->put("hub_token", "tok-1");
  control("/_control/inbox",
          R"([{"id":"m1","type":"order.placed","payload":{"order":{"id":"o1","number":1,)"
          R"("customer":{"name":"Ana","phone":"1","email":"a@x"},"lines":[],"totalCents":100}}},)"
          R"({"id":"m0"},)"
          R"({"id":"m9","type":"order.updated"}])");

  ensure_supervisor(shared_);
  ASSERT_TRUE(wait_for([&] { return shared_->online.load(); }, 15s))
      << testing::read_file(service_.folder() / "soketi.log");
  ASSERT_TRUE(wait_for([&] { return !received("/api/hub/heartbeat").empty(); }, 5s));
  EXPECT_EQ(received("/api/hub/heartbeat").front(), R"({"online":true})");
  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{"o1"});
  EXPECT_EQ(received("/api/hub/inbox/m1/ack").size(), 1u);
  EXPECT_TRUE(received("/api/hub/inbox/m9/ack").empty());
  // An element with an id but no type is kept as it came and acknowledged.
  EXPECT_EQ(received("/api/hub/inbox/m0/ack").size(), 1u);
  EXPECT_EQ(log_.count_starting(
                "kelpo online: inbox: message m0 cannot be read and is kept as a dead letter"),
            1);
  const auto rows = kv_->rows();
  ASSERT_TRUE(rows.contains("dead_letter/m0"));
  auto kept = core::json::read<core::DeadLetter>(rows.at("dead_letter/m0"));
  ASSERT_TRUE(kept);
  // The fake service writes its inbox with Python's separators: the spaces came, so they stay.
  EXPECT_EQ(kept->message, R"({"id": "m0"})");
  EXPECT_EQ(log_.count_starting("kelpo online: no handler for order.updated; left in the inbox"),
            1);

  // A message pushed on the channel goes to the intake without an inbox fetch.
  const auto fetches = received("/api/hub/inbox").size();
  Json push = Json::object();
  push["channel"] = "private-hub.7";
  push["event"] = "message";
  push["data"] = R"({"id":"m2","type":"order.cancelled","payload":{"orderId":"o1"}})";
  control("/_control/push", core::json::to_compact(push));
  ASSERT_TRUE(wait_for([&] { return !pre_orders_->cancelled().empty(); }, 5s));
  EXPECT_EQ(pre_orders_->cancelled(), std::vector<std::string>{"o1"});
  EXPECT_TRUE(wait_for([&] { return received("/api/hub/inbox/m2/ack").size() == 1; }, 5s));
  EXPECT_EQ(received("/api/hub/inbox").size(), fetches);
  // A pushed message that cannot be read waits briefly for others to be kept with it, then is
  // kept and acknowledged though nothing else comes.
  push["data"] = R"({"id":"m3","type":"order.placed","payload":{}})";
  control("/_control/push", core::json::to_compact(push));
  EXPECT_TRUE(wait_for([&] { return received("/api/hub/inbox/m3/ack").size() == 1; }, 10s));
  EXPECT_TRUE(kv_->rows().contains("dead_letter/m3"));

  // The channel server goes away: offline, said once to the service; back after the back-off.
  testing::stop_process(soketi_);
  soketi_ = 0;
  ASSERT_TRUE(wait_for([&] { return !shared_->online.load(); }, 10s));
  EXPECT_TRUE(wait_for(
      [&] {
        for (const auto& body : received("/api/hub/heartbeat"))
          if (body == R"({"online":false})") return true;
        return false;
      },
      5s));
  start_soketi();
  ASSERT_TRUE(wait_for([&] { return shared_->online.load(); }, 30s));
  EXPECT_GE(received("/api/broadcasting/auth").size(), 2u);
  EXPECT_GE(log_.count_starting("kelpo online: session: cloud: socket: "), 1);
  EXPECT_EQ(log_.count_starting("kelpo online: session recovered after"), 1);
}

}  // namespace
}  // namespace kelpo::online
