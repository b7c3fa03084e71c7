#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/hub_controller.hpp"
#include "client/relay_fixture.hpp"
#include "hub/data_dir_lock.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;

// Holds a TCP port on all interfaces, so a hub cannot bind its network listener there.
class BusyPort {
 public:
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-boot-" + std::to_string(std::random_device{}()));
    dir_ = root_ / "data";
    fs::create_directories(dir_);
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::drop("kelpo_lib::hub");
    auto logger = std::make_shared<spdlog::logger>("kelpo_lib::hub", sink_);
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);
  }
  void TearDown() override {
    spdlog::drop("kelpo_lib::hub");
    fs::remove_all(root_);
  }
  ControllerSettings settings(std::uint16_t lan_port) {
    return {dir_, root_ / "key", lan_port, false};
  }
  bool logged(const std::string& start) {
    for (const auto& line : sink_->last_formatted()) {
      if (line.find("] " + start) != std::string::npos) return true;
    }
    return false;
  }

  fs::path root_, dir_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST_F(Controller, BecomingTheHubWithItsPortTakenIsReadyOnLoopbackWithAWarning) {
  BusyPort busy;
  HubController controller(settings(busy.port()));
  controller.boot_at_start();
  EXPECT_TRUE(logged("first launch: waiting for the role to be chosen"));
  EXPECT_EQ(controller.outcome().kind, BootOutcome::Kind::pending);

  // A caller that asks before the role is chosen waits and gets the same endpoint.
  auto early = std::async(std::launch::async, [&] { return controller.hub_endpoint(); });
  auto became = controller.become_hub();
  ASSERT_TRUE(became.has_value()) << became.error().message;
  auto endpoint = controller.hub_endpoint();
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
  EXPECT_TRUE(
      std::regex_match(endpoint->url, std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]*/api/v1)")))
      << endpoint->url;
  EXPECT_TRUE(std::regex_match(endpoint->token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(early.get(), endpoint);
  EXPECT_TRUE(logged("LAN listener off: ")) << "no warning for the taken port";
  EXPECT_TRUE(logged("API on " + endpoint->url));

  std::ifstream record(dir_ / "device.json");
  std::string text((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\n  \"role\": \"hub\"\n}");

  auto again = controller.become_hub();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(),
            (CommandError{"role_already_set", "This device already has a role. Unpair it first."}));
  controller.stop();
}

// Answers collected from `when_booted`, which must return at once while the boot is pending.
class Answers {
 public:
  EndpointAnswer collector() {
    return [this](std::expected<HubEndpoint, std::string> answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    };
  }
  std::vector<std::expected<HubEndpoint, std::string>> taken() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::expected<HubEndpoint, std::string>> answers_;
};

TEST_F(Controller, EndpointCallsWaitingAtAFirstLaunchGetTheEndpointOfTheChosenRole) {
  HubController controller(settings(0));
  controller.boot_at_start();
  Answers answers;
  // Both calls return at once (a blocking wait would hang this thread for good).
  controller.when_booted(answers.collector());
  controller.when_booted(answers.collector());
  EXPECT_TRUE(answers.taken().empty());

  ASSERT_TRUE(controller.become_hub().has_value());
  const auto taken = answers.taken();
  ASSERT_EQ(taken.size(), 2u);
  ASSERT_TRUE(taken[0].has_value()) << taken[0].error();
  EXPECT_EQ(taken[0], taken[1]);
  EXPECT_EQ(controller.hub_endpoint(), taken[0]) << "a later call answers the same endpoint";
  controller.stop();
}

TEST_F(Controller, AStopEndsEveryWaitingEndpointCall) {
  HubController controller(settings(0));
  controller.boot_at_start();
  Answers answers;
  controller.when_booted(answers.collector());
  controller.when_booted(answers.collector());
  controller.stop();
  controller.when_booted(answers.collector());
  const std::expected<HubEndpoint, std::string> ended =
      std::unexpected(std::string("hub boot task ended unexpectedly"));
  EXPECT_EQ(answers.taken(), (std::vector{ended, ended, ended}));
  EXPECT_EQ(controller.outcome().kind, BootOutcome::Kind::pending);
}

TEST_F(Controller, TwoBecomeHubCallsAtOnceStartOneHub) {
  BusyPort busy;
  HubController controller(settings(busy.port()));
  auto first = std::async(std::launch::async, [&] { return controller.become_hub(); });
  auto second = std::async(std::launch::async, [&] { return controller.become_hub(); });
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_NE(a.has_value(), b.has_value()) << "exactly one call may start the hub";
  const auto& refused = a.has_value() ? b : a;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "role_already_set");
  int starts = 0;
  for (const auto& line : sink_->last_formatted())
    starts += line.find("] API on ") != std::string::npos;
  EXPECT_EQ(starts, 1);
}

// One hub to a data folder: while a hub runs on it, the app's boot on the same folder fails with
// the reason it shows, naming the folder and the process that holds it; once that hub stops, the
// folder is free again.
TEST_F(Controller, ABootOnAFolderWhoseHubRunsFailsWithTheReason) {
  std::ofstream(dir_ / "device.json") << R"({"role":"hub"})";
  HubController first(settings(0));
  first.boot_at_start();
  ASSERT_TRUE(first.hub_endpoint()) << first.outcome().error;

  HubController second(settings(0));
  second.boot_at_start();
  const auto refused = second.hub_endpoint();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot start the hub: another hub is running on the data folder " +
                                 dir_.string() + " (process " + std::to_string(::getpid()) + ")");
  EXPECT_EQ(second.outcome().kind, BootOutcome::Kind::failed);
  second.stop();

  first.stop();
  HubController after(settings(0));
  after.boot_at_start();
  EXPECT_TRUE(after.hub_endpoint()) << after.outcome().error;
  after.stop();
}

// A folder holding a database and no role record, whose hub (`kelpo hub`) runs: the app's boot
// there is refused and leaves the folder as it was, writing no record into it; once the folder
// is free, the boot that starts its hub writes the hub's record.
TEST_F(Controller, ABootRefusedByARunningHubWritesNothingIntoItsFolder) {
  std::ofstream(dir_ / "kelpo.db") << "";
  {
    auto held = hub::DataDirLock::acquire(dir_);
    ASSERT_TRUE(held) << held.error();
    HubController refused(settings(0));
    refused.boot_at_start();
    EXPECT_EQ(refused.outcome().kind, BootOutcome::Kind::failed);
    refused.stop();
    EXPECT_FALSE(fs::exists(dir_ / "device.json"));
  }
  HubController started(settings(0));
  started.boot_at_start();
  EXPECT_TRUE(started.hub_endpoint()) << started.outcome().error;
  started.stop();
  EXPECT_TRUE(fs::exists(dir_ / "device.json"));
}

TEST_F(Controller, FailedBoots) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string failure_start;
    bool role_set;
  };
  const Case cases[] = {
      {"database is a folder",
       [](const fs::path& dir) {
         fs::create_directories(dir / "kelpo.db");
         std::ofstream(dir / "device.json") << R"({"role":"hub"})";
       },
       "cannot open database " + (dir_ / "kelpo.db").string() + ": ", true},
      {"host name for an address",
       [](const fs::path& dir) {
         std::ofstream(dir / "device.json")
             << R"({"role":"terminal","hubId":"h","address":"hub.local:7420",)"
                R"("fingerprint":"0123456789abcdef","deviceId":"d","deviceName":"n",)"
                R"("deviceToken":")" +
                    std::string(64, 'a') + "\"}";
       },
       "bad main POS address hub.local:7420: invalid socket address syntax", true},
      {"damaged record",
       [](const fs::path& dir) { std::ofstream(dir / "device.json") << R"({"role":"hub")"; },
       "cannot read device role: ", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.prepare(dir_);
    HubController controller(settings(0));
    controller.boot_at_start();
    auto endpoint = controller.hub_endpoint();
    ASSERT_FALSE(endpoint.has_value()) << c.name;
    EXPECT_TRUE(endpoint.error().starts_with(c.failure_start))
        << c.name << ": " << endpoint.error();
    EXPECT_EQ(controller.role().has_value(), c.role_set) << c.name;
    EXPECT_EQ(controller.become_hub().has_value() ? "" : "refused", c.role_set ? "refused" : "")
        << c.name;
    controller.stop();
  }
  EXPECT_FALSE(logged("failed to start: cannot read device role"));
  EXPECT_TRUE(logged("cannot read device role: "));
}

// A terminal's stop releases its relay, which goes on serving what was in flight; the exit
// waits for that to end, for its threads still use the TLS state the exit frees.
TEST_F(Controller, TheExitWaitsForTheReleasedRelayToFinishItsAnswer) {
  using namespace std::chrono_literals;
  namespace hub_side = client::testing;
  namespace http = boost::beast::http;
  const auto identity = hub_side::TestIdentity::make();
  auto asked = std::make_shared<hub_side::Signal>();
  auto go_on = std::make_shared<std::atomic<bool>>(false);
  hub_side::TestHub hub(
      identity,
      {.write = [asked, go_on](hub_side::TestHub::TlsSocket& s) -> boost::asio::awaitable<void> {
        asked->tell();
        // Held until the test lets it go (bounded, against a hang).
        for (int i = 0; i < 3000 && !*go_on; ++i) co_await hub_side::pause(10ms);
        auto res = hub_side::answer(200, R"({"ok":true})");
        res.version(11);
        res.keep_alive(false);
        res.prepare_payload();
        co_await http::async_write(s, res, boost::asio::as_tuple(boost::asio::use_awaitable));
      }});
  HubController controller(settings(0));
  controller.boot_role(role::TerminalRole{
      .hub_id = "hub-1",
      .address = "127.0.0.1:" + std::to_string(hub.port()),
      .fingerprint = hub_side::sha256_of(identity.cert_der),
      .device_id = "device-1",
      .device_name = "Table tablet",
      .device_token = hub_side::kDevice,
  });
  const auto endpoint = controller.hub_endpoint();
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
  const auto port = std::stoi(endpoint->url.substr(endpoint->url.rfind(':') + 1));
  hub_side::Client client(
      {boost::asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)});
  auto req = hub_side::get("/api/v1/orders", "Bearer " + endpoint->token);
  req.keep_alive(false);
  client.send(req);
  ASSERT_TRUE(asked->told_within(std::chrono::seconds(20)));

  controller.stop();
  EXPECT_FALSE(controller.wait_for_released(200ms)) << "the answer in flight was not waited for";
  *go_on = true;
  const auto res = client.answer();
  EXPECT_EQ(res.body(), R"({"ok":true})") << "the released relay still delivers its answer";
  EXPECT_TRUE(controller.wait_for_released(20s)) << "the relay did not end after its answer";
}

}  // namespace
}  // namespace kelpo::app
