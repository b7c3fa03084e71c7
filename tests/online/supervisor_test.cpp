#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "online/live_channel.hpp"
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
    shared_->clock = &clock_;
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
  core::ManualClock clock_{1'700'000'000'000};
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
  // Told once: the clock stands still, so no summary a minute comes due.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "kelpo online: session: cloud: socket: closed by the cloud",
                              "kelpo online: the cloud no longer knows this hub; disconnected"}));
}

// A subscription ends the run: the next session that fails is told again, after the recovery.
TEST_F(SupervisorTest, ASubscriptionEndsTheRunOfFailedSessions) {
  shared_->session = [this](std::shared_ptr<Shared> shared, const CloudClient&,
                            const core::online::Link&) -> boost::asio::awaitable<Error> {
    auto [lasted, ended] = script_.sessions.at(script_.next++);
    if (script_.next == 3) {
      if (auto line = shared->periodic_failures.succeeded(kSessionCall)) shared->log(*line);
    }
    if (script_.next == 5) clock_.advance(61'000);
    sleeper_->advance(lasted);
    co_return ended;
  };
  for (int i = 0; i < 6; ++i) script_.sessions.emplace_back(10ms, kDropped);
  script_.sessions.emplace_back(10ms, Error::not_connected());
  run_script();
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{
                "kelpo online: session: cloud: socket: closed by the cloud",
                "kelpo online: session recovered after 2 failures",
                "kelpo online: session: cloud: socket: closed by the cloud",
                "kelpo online: session still failing: 2 more failures, the last: cloud: socket: "
                "closed by the cloud",
                "kelpo online: the cloud no longer knows this hub; disconnected"}));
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
