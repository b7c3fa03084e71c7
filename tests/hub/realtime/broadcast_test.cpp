#include <gtest/gtest.h>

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
