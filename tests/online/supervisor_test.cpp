#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "online/supervisor.hpp"
#include "support.hpp"

namespace kelpo::online {
namespace {

using namespace std::chrono_literals;
using testing::LogLines;
using testing::MemoryKeyValues;
using testing::PinnedSleeper;

// Sessions scripted by how long each lasts and how it ends; the last one ends the supervisor.
struct Script {
  std::vector<std::pair<std::chrono::milliseconds, Error>> sessions;
  std::size_t next = 0;
};

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() {
    shared_->http = std::make_shared<HttpClient>(HttpOptions{.limit = 500ms});
    shared_->executor = runtime_.executor();
    shared_->kv = kv_;
    shared_->sleeper = sleeper_;
    shared_->log = log_.sink();
    // Nothing listens on port 9 of loopback: the offline heartbeat fails at once.
    const core::online::Link link{
        "http://127.0.0.1:9", {7, "Casa"}, "private-hub.7", {"k", "127.0.0.1", 6001, "https"}};
    kv_->put("link", core::json::write(link));
    kv_->put("hub_token", "tok-1");
    kv_->put("photos_sent", "{}");
    shared_->session = [this](std::shared_ptr<Shared>, const CloudClient&,
                              const core::online::Link&) -> boost::asio::awaitable<Error> {
      auto [lasted, ended] = script_.sessions.at(script_.next++);
      sleeper_->advance(lasted);
      co_return ended;
    };
  }

  std::vector<std::chrono::milliseconds> run_script() {
    testing::run(runtime_, supervise(shared_, StopFlag{}));
    return sleeper_->sleeps();
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<MemoryKeyValues> kv_ = std::make_shared<MemoryKeyValues>();
  std::shared_ptr<PinnedSleeper> sleeper_ = std::make_shared<PinnedSleeper>();
  LogLines log_;
  Script script_;
  // Last, so that its thread stops before anything its tasks use goes away.
  Runtime runtime_;
};

const Error kDropped = Error::cloud("socket: closed by the cloud");

TEST_F(SupervisorTest, QuickFailuresWaitLongerEachTimeUpToAMinute) {
  for (int i = 0; i < 9; ++i) script_.sessions.emplace_back(100ms, kDropped);
  script_.sessions.emplace_back(100ms, Error::not_connected());
  const auto waits = run_script();
  EXPECT_EQ(waits,
            (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  EXPECT_EQ(log_.count_starting("kelpo online: cloud: socket: closed by the cloud"), 9);
}

TEST_F(SupervisorTest, ASessionOfMoreThanAMinuteStartsTheSeriesAgain) {
  for (int i = 0; i < 7; ++i) script_.sessions.emplace_back(10ms, kDropped);  // up to 60 s
  script_.sessions.emplace_back(60s, kDropped);                               // not longer
  script_.sessions.emplace_back(61s, kDropped);                               // longer
  script_.sessions.emplace_back(10ms, kDropped);
  script_.sessions.emplace_back(10ms, Error::not_connected());
  const auto waits = run_script();
  EXPECT_EQ(waits,
            (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 1s, 2s}));
}

TEST_F(SupervisorTest, TheServiceForgettingTheHubUnlinksItOnce) {
  script_.sessions.emplace_back(10ms, Error::not_connected());
  shared_->online = true;
  EXPECT_TRUE(run_script().empty());
  EXPECT_FALSE(shared_->online.load());
  EXPECT_TRUE(kv_->rows().empty());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{
                              "kelpo online: the cloud no longer knows this hub; disconnected"});
}

TEST_F(SupervisorTest, WithoutALinkItEndsAtOnceAndStaysOffline) {
  kv_->remove("link");
  shared_->online = true;
  EXPECT_TRUE(run_script().empty());
  EXPECT_FALSE(shared_->online.load());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SupervisorTest, AnUnreadableLinkCountsAsNoLink) {
  kv_->put("link", "{\"cloudUrl\":");
  EXPECT_TRUE(run_script().empty());
  EXPECT_EQ(kv_->rows().count("hub_token"), 1u);
}

}  // namespace
}  // namespace kelpo::online
