#include "hub/realtime/pump.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/value.hpp"

#include "hub/realtime/realtime_store_fixture.hpp"
#include "store/event_types.hpp"

namespace kelpo::hub::realtime {
namespace {

class PumpTest : public testing::RealtimeStoreTest {
 protected:
  struct Published {
    std::int64_t committed = -1;
    std::optional<std::int64_t> seq;  // the first frame received, if one came
  };

  // Runs a pump with `period` and commits one event after it is made and before its thread's
  // first tick, which waits for the commit. Then waits for the first frame: bounded, and no
  // longer than the thread's second look at the log after its first (a frame due is sent by
  // then), so a broken pump fails instead of hanging.
  Published commit_one_before_the_threads_first_tick(std::chrono::milliseconds period) {
    auto channel = Broadcast::create();
    auto receiver = channel->subscribe();
    std::mutex mutex;
    std::condition_variable arrived;
    receiver->on_ready([&] { arrived.notify_all(); });
    std::atomic<int> looks = 0;  // the source's reads of the log after the cursor
    auto source = store_event_source(store());
    source.since = [&looks, &arrived, since = source.since](std::int64_t after,
                                                            std::int64_t limit) {
      ++looks;
      arrived.notify_all();
      return since(after, limit);
    };
    std::promise<void> committed;
    Pump pump(source, channel, period, [held = committed.get_future().share()] { held.wait(); });
    Published published{.committed = commit(store::EventType::OrderPaid)};
    const int looks_before = looks.load();
    committed.set_value();
    std::optional<Receiver::Item> item;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polled in short waits: a wake-up may come between a look and the wait.
    while (!item && looks.load() < looks_before + 2 &&
           std::chrono::steady_clock::now() < deadline) {
      arrived.wait_for(lock, std::chrono::milliseconds(10));
      item = receiver->try_receive();
    }
    if (!item) item = receiver->try_receive();
    if (item) published.seq = std::get<EventFrame>(*item).seq;
    return published;
  }
};

std::vector<std::int64_t> drain(Receiver& receiver) {
  std::vector<std::int64_t> seqs;
  while (auto item = receiver.try_receive()) seqs.push_back(std::get<EventFrame>(*item).seq);
  return seqs;
}

TEST_F(PumpTest, StartsAtTheLatestEventAndPublishesOnlyNewOnes) {
  commit_many(30);
  auto channel = Broadcast::create();
  auto receiver = channel->subscribe();
  PumpCore pump(store_event_source(store()), channel);
  pump.tick();
  EXPECT_EQ(pump.cursor(), 30);
  EXPECT_TRUE(drain(*receiver).empty());
  const auto seq = commit(store::EventType::OrderPaid);
  pump.tick();
  EXPECT_EQ(drain(*receiver), std::vector<std::int64_t>{seq});
}

TEST_F(PumpTest, PublishesABurstAtMost500PerTickInOrder) {
  auto channel = Broadcast::create(2000);
  auto receiver = channel->subscribe();
  PumpCore pump(store_event_source(store()), channel);
  pump.tick();  // empty log: cursor 0
  EXPECT_EQ(pump.cursor(), 0);
  commit_many(1200);
  std::vector<std::size_t> per_tick;
  std::vector<std::int64_t> all;
  for (int i = 0; i < 4; ++i) {
    pump.tick();
    auto got = drain(*receiver);
    per_tick.push_back(got.size());
    all.insert(all.end(), got.begin(), got.end());
  }
  EXPECT_EQ(per_tick, (std::vector<std::size_t>{500, 500, 200, 0}));
  ASSERT_EQ(all.size(), 1200u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<std::int64_t>(i + 1));
}

TEST_F(PumpTest, NoReceiverStillAdvancesTheCursor) {
  auto channel = Broadcast::create();
  PumpCore pump(store_event_source(store()), channel);
  pump.tick();
  commit(store::EventType::OrderPaid);
  pump.tick();
  EXPECT_EQ(pump.cursor(), 1);
  auto late = channel->subscribe();
  pump.tick();
  EXPECT_FALSE(late->try_receive());  // the earlier frame is not replayed by the channel
}

// A log of 10,000 events whose first "latest" read fails: the pump must not republish it.
TEST(PumpRetries, AFailedFirstLatestReadIsRetriedNotTakenAsZero) {
  int latest_calls = 0;
  bool failing = true;
  std::vector<std::int64_t> since_cursors;
  EventSource source;
  source.latest_seq = [&]() -> std::expected<std::int64_t, std::string> {
    ++latest_calls;
    if (failing) return std::unexpected("database is locked");
    return 10000;
  };
  source.since = [&](std::int64_t after,
                     std::int64_t) -> std::expected<std::vector<store::Event>, std::string> {
    since_cursors.push_back(after);
    return std::vector<store::Event>{};
  };
  PumpCore pump(source, Broadcast::create());
  pump.tick();
  pump.tick();
  EXPECT_EQ(pump.cursor(), std::nullopt);
  EXPECT_TRUE(since_cursors.empty());
  failing = false;
  pump.tick();
  EXPECT_EQ(pump.cursor(), 10000);
  EXPECT_EQ(since_cursors, std::vector<std::int64_t>{10000});
  EXPECT_EQ(latest_calls, 3);
}

TEST(PumpRetries, AFailedReadKeepsTheCursorAndResumesInOrder) {
  bool failing = false;
  std::vector<store::Event> log;
  for (int seq = 1; seq <= 3; ++seq) {
    store::Event e;
    e.seq = seq;
    e.type = "order.updated";
    e.entity = "order";
    e.payload = core::json::Json::object();
    log.push_back(e);
  }
  std::size_t visible = 0;
  EventSource source;
  source.latest_seq = [] { return std::expected<std::int64_t, std::string>(0); };
  source.since = [&](std::int64_t after,
                     std::int64_t) -> std::expected<std::vector<store::Event>, std::string> {
    if (failing) return std::unexpected("disk I/O error");
    std::vector<store::Event> rows;
    for (std::size_t i = 0; i < visible; ++i) {
      if (log[i].seq > after) rows.push_back(log[i]);
    }
    return rows;
  };
  auto channel = Broadcast::create();
  auto receiver = channel->subscribe();
  PumpCore pump(source, channel);
  pump.tick();
  visible = 1;
  pump.tick();
  failing = true;
  visible = 3;
  pump.tick();
  EXPECT_EQ(pump.cursor(), 1);
  failing = false;
  pump.tick();
  EXPECT_EQ(drain(*receiver), (std::vector<std::int64_t>{1, 2, 3}));
}

// The event committed after the pump is made, before its thread first looks at the log, is
// published: the pump took its place in the log before its constructor returned.
TEST_F(PumpTest, TheTaskPublishesOnItsOwn) {
  const auto published = commit_one_before_the_threads_first_tick(std::chrono::milliseconds(5));
  EXPECT_EQ(published.seq, published.committed);
}

// With a period far longer than the test, only the wake-up of a commit can bring a tick after the
// first one: a published frame shows the commit woke the pump.
TEST_F(PumpTest, ACommitOfThisProcessWakesThePump) {
  const auto published = commit_one_before_the_threads_first_tick(std::chrono::hours(1));
  EXPECT_EQ(published.seq, published.committed);
}

// A full batch is followed by the next tick at once, not a period later.
TEST_F(PumpTest, AFullBatchIsFollowedAtOnceByTheNextTick) {
  auto channel = Broadcast::create(2000);
  auto receiver = channel->subscribe();
  PumpCore core(store_event_source(store()), channel);
  EXPECT_FALSE(core.tick());  // empty log: cursor 0
  commit_many(1000);
  EXPECT_TRUE(core.tick());   // 500 of 1000
  EXPECT_TRUE(core.tick());   // the other 500: a full batch, more may wait
  EXPECT_FALSE(core.tick());  // nothing left
  EXPECT_EQ(drain(*receiver).size(), 1000u);
}

}  // namespace
}  // namespace kelpo::hub::realtime
