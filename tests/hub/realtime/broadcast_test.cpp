#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hub/realtime/broadcast.hpp"
#include "hub/realtime/live_sessions.hpp"

namespace kelpo::hub::realtime {
namespace {

EventFrame frame(std::int64_t seq) {
  EventFrame f;
  f.seq = seq;
  f.json = std::make_shared<const std::string>(std::to_string(seq));
  return f;
}

std::int64_t seq_of(const std::optional<Receiver::Item>& item) {
  return item ? std::get<EventFrame>(*item).seq : -1;
}

TEST(RealtimeBroadcast, EachReceiverGetsFramesSentAfterItSubscribedInOrder) {
  auto channel = Broadcast::create(8);
  EXPECT_FALSE(channel->send(frame(1)));  // no receiver: dropped
  auto early = channel->subscribe();
  EXPECT_TRUE(channel->send(frame(2)));
  auto late = channel->subscribe();
  EXPECT_TRUE(channel->send(frame(3)));
  EXPECT_EQ(seq_of(early->try_receive()), 2);
  EXPECT_EQ(seq_of(early->try_receive()), 3);
  EXPECT_FALSE(early->try_receive());
  EXPECT_EQ(seq_of(late->try_receive()), 3);
  EXPECT_FALSE(late->try_receive());
}

TEST(RealtimeBroadcast, ASlowReceiverLearnsHowManyItLostAndGoesOnWithTheOldestHeld) {
  auto channel = Broadcast::create(4);
  auto slow = channel->subscribe();
  auto quick = channel->subscribe();
  for (int seq = 1; seq <= 10; ++seq) {
    channel->send(frame(seq));
    EXPECT_EQ(seq_of(quick->try_receive()), seq);  // keeps up: never lags
  }
  auto lag = slow->try_receive();
  ASSERT_TRUE(lag && std::holds_alternative<Receiver::Lagged>(*lag));
  EXPECT_EQ(std::get<Receiver::Lagged>(*lag).missed, 6u);
  for (int seq = 7; seq <= 10; ++seq) EXPECT_EQ(seq_of(slow->try_receive()), seq);
  EXPECT_FALSE(slow->try_receive());
}

TEST(RealtimeBroadcast, NotifiesReceiversAndEndsWithClosed) {
  auto channel = Broadcast::create(4);
  auto receiver = channel->subscribe();
  int calls = 0;
  receiver->on_ready([&] { ++calls; });
  channel->send(frame(1));
  channel->close();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seq_of(receiver->try_receive()), 1);
  auto end = receiver->try_receive();
  ASSERT_TRUE(end);
  EXPECT_TRUE(std::holds_alternative<Receiver::Closed>(*end));
  receiver.reset();
  EXPECT_EQ(channel->receiver_count(), 0u);
}

// A burst must not post a wake-up per frame to every session, nor may a frame that arrives after
// the receiver found nothing go unannounced.
TEST(RealtimeBroadcast, WakesAReceiverOncePerDrainAndAgainAfterItFoundNothing) {
  auto channel = Broadcast::create(8);
  auto receiver = channel->subscribe();
  int calls = 0;
  receiver->on_ready([&] { ++calls; });
  for (int seq = 1; seq <= 3; ++seq) channel->send(frame(seq));
  EXPECT_EQ(calls, 1);  // still busy with the first frame's wake-up
  EXPECT_EQ(seq_of(receiver->try_receive()), 1);
  channel->send(frame(4));
  EXPECT_EQ(calls, 1);  // it has not drained yet: it will take frame 4 on the way
  for (int seq = 2; seq <= 4; ++seq) EXPECT_EQ(seq_of(receiver->try_receive()), seq);
  EXPECT_FALSE(receiver->try_receive());
  channel->send(frame(5));
  EXPECT_EQ(calls, 2);  // found nothing, so the next frame wakes it
  EXPECT_EQ(seq_of(receiver->try_receive()), 5);
  channel->close();
  EXPECT_EQ(calls, 3);  // the close always wakes it
}

// What the channel still holds shows in who else owns a frame's text.
std::vector<std::weak_ptr<const std::string>> send_watched(Broadcast& channel, int from, int to) {
  std::vector<std::weak_ptr<const std::string>> texts;
  for (int seq = from; seq <= to; ++seq) {
    EventFrame f = frame(seq);
    texts.push_back(f.json);
    channel.send(std::move(f));
  }
  return texts;
}

int held(const std::vector<std::weak_ptr<const std::string>>& texts) {
  return static_cast<int>(
      std::count_if(texts.begin(), texts.end(), [](const auto& text) { return !text.expired(); }));
}

// A quiet hub must not keep the frames of its last burst once every session has them or has
// gone: they pin the heap pages they were made in.
TEST(RealtimeBroadcast, LetsGoOfFramesNoReceiverStillNeeds) {
  auto channel = Broadcast::create(64);
  auto slow = channel->subscribe();
  auto quick = channel->subscribe();
  const auto first = send_watched(*channel, 1, 10);
  for (int seq = 1; seq <= 10; ++seq) EXPECT_EQ(seq_of(quick->try_receive()), seq);
  for (int seq = 1; seq <= 4; ++seq) EXPECT_EQ(seq_of(slow->try_receive()), seq);
  EXPECT_EQ(held(first), 10);  // nothing is let go before the next send

  const auto second = send_watched(*channel, 11, 11);
  EXPECT_EQ(held(first), 6);  // 1-4 were taken by both; the slow receiver still needs 5-10
  for (int seq = 5; seq <= 11; ++seq) EXPECT_EQ(seq_of(slow->try_receive()), seq);
  EXPECT_FALSE(slow->try_receive());

  slow.reset();
  EXPECT_EQ(held(first) + held(second), 7);  // the quick receiver has not taken 11 yet
  quick.reset();
  EXPECT_EQ(held(first) + held(second), 0);

  // A receiver subscribed afterwards starts with the next frame, as before.
  auto later = channel->subscribe();
  channel->send(frame(12));
  EXPECT_EQ(seq_of(later->try_receive()), 12);
  EXPECT_FALSE(later->try_receive());
}

TEST(RealtimeLiveSessions, CountsSessionsPerDevice) {
  LiveSessions live;
  live.mark_offline("never");  // nothing to remove: no change
  EXPECT_FALSE(live.is_online("never"));
  live.mark_online("d1");
  live.mark_online("d1");
  live.mark_offline("d1");
  EXPECT_TRUE(live.is_online("d1"));
  live.mark_offline("d1");
  EXPECT_FALSE(live.is_online("d1"));
}

}  // namespace
}  // namespace kelpo::hub::realtime
