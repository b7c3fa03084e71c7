#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/json/write.hpp"
#include "online/plugin.hpp"
#include "online/supervisor.hpp"
#include "support.hpp"

// The link's own operations with the service out of reach (nothing listens on loopback port 9).
namespace kelpo::online {
namespace {

using namespace std::chrono_literals;

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    HttpOptions options;
    options.limit = 2s;
    shared_->http = std::make_shared<HttpClient>(options);
    shared_->executor = runtime_.executor();
    shared_->kv = kv_;
    shared_->log = log_.sink();
    shared_->sealer.open = [](const std::string&) -> std::expected<std::string, std::string> {
      return std::unexpected(std::string("the token key is missing"));
    };
  }
  void TearDown() override { stop_tasks(*shared_); }

  void link() {
    const core::online::Link link{
        "http://127.0.0.1:9", {7, "Casa"}, "private-hub.7", {"k", "127.0.0.1", 6001, "https"}};
    kv_->put("link", core::json::write(link));
    kv_->put("hub_token", "tok-1");
    kv_->put("photos_sent", "{}");
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<testing::MemoryKeyValues> kv_ = std::make_shared<testing::MemoryKeyValues>();
  testing::LogLines log_;
  OnlinePlugin plugin_{"http://127.0.0.1:9", shared_};
  // Last, so that its thread stops before anything its tasks use goes away.
  Runtime runtime_;
};

TEST_F(PluginTest, OnlyAReadableLinkWithItsTokenCountsAsLinked) {
  struct Case {
    std::string name;
    std::function<void(testing::MemoryKeyValues&)> rows;
    bool connected;
  };
  const std::vector<Case> cases = {
      {"no rows", [](auto&) {}, false},
      {"link and token", [](auto&) {}, true},
      {"link without token", [](auto& kv) { kv.remove("hub_token"); }, false},
      {"token without link", [](auto& kv) { kv.remove("link"); }, false},
      {"unreadable link", [](auto& kv) { kv.put("link", R"({"cloudUrl":5})"); }, false},
      {"sealed token that does not open", [](auto& kv) { kv.put("hub_token", "sealed:00ff"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : kv_->rows()) kv_->remove(key);
    if (c.name != "no rows") link();
    c.rows(*kv_);
    shared_->online = true;  // a flag left set never shows a hub that is not linked as online
    auto status = plugin_.status();
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->connected, c.connected);
    EXPECT_EQ(status->online, c.connected);
    EXPECT_EQ(status->pending, std::nullopt);
  }
}

TEST_F(PluginTest, DisconnectForgetsTheLinkWhenTheServiceIsOutOfReach) {
  link();
  auto done = testing::run(runtime_, plugin_.disconnect());
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_TRUE(kv_->rows().empty());
  // The log line names the call with its method.
  EXPECT_EQ(log_.count_starting("kelpo online: disconnect: cloud: DELETE /api/hub/connection"), 1);
  EXPECT_EQ(log_.lines().size(), 1u);
}

TEST_F(PluginTest, DisconnectForgetsAnUnreadableLinkToo) {
  link();
  kv_->put("link", "{");
  ASSERT_TRUE(testing::run(runtime_, plugin_.disconnect()));
  EXPECT_TRUE(kv_->rows().empty());
  EXPECT_TRUE(log_.lines().empty()) << "nothing to tell a service the hub cannot name";
}

TEST_F(PluginTest, RestartStopsTheSupervisorAndKeepsTheLink) {
  link();
  ensure_supervisor(shared_);
  testing::run(runtime_, plugin_.restart());
  EXPECT_FALSE(shared_->online.load());
  EXPECT_EQ(kv_->rows().size(), 3u);
  std::lock_guard lock(shared_->supervisor_lock);
  EXPECT_FALSE(shared_->supervisor.has_value());
}

TEST_F(PluginTest, AConnectThatCannotReachTheServiceLeavesNothingPending) {
  auto shown = testing::run(runtime_, plugin_.connect());
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind, Error::Kind::cloud);
  auto status = plugin_.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->pending, std::nullopt);
}

// The configured address is taken as it is (trailing slashes are trimmed by the clients later)
// unless it is not text at all: then the built-in https address stands.
TEST(ServiceBaseUrl, TakesTheVariableOnlyWhenItIsText) {
  const char* saved = std::getenv("KELPO_ONLINE_URL");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("KELPO_ONLINE_URL");
  const std::string built_in = service_base_url();
  EXPECT_TRUE(built_in.starts_with("https://")) << built_in;

  const struct {
    const char* name;
    std::string value;
    bool kept;
  } cases[] = {
      {"empty", "", true},
      {"two trailing slashes", "https://svc.example//", true},
      {"loopback with port", "http://127.0.0.1:8080", true},
      {"accented host", "https://caf\xC3\xA9.example", true},
      {"a stray byte", "https://svc.example/\xFF", false},
      {"a cut-off sequence", "https://svc.example/\xC3", false},
      {"an overlong slash", "https://svc.example\xC0\xAF", false},
      {"a surrogate", "https://svc.example/\xED\xA0\x80", false},
      {"beyond the last code point", "https://svc.example/\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::setenv("KELPO_ONLINE_URL", c.value.c_str(), 1), 0);
    EXPECT_EQ(service_base_url(), c.kept ? c.value : built_in);
  }
  if (before) {
    ::setenv("KELPO_ONLINE_URL", before->c_str(), 1);
  } else {
    ::unsetenv("KELPO_ONLINE_URL");
  }
}

}  // namespace
}  // namespace kelpo::online
