#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/kitchen/board.hpp"

namespace kelpo::core::kitchen {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

Ticket ticket(std::string number, std::int64_t sent_at, std::vector<KitchenStatus> statuses,
              std::optional<std::int64_t> done_at = std::nullopt) {
  Ticket t;
  t.key = "o" + number + ":s:" + std::to_string(sent_at);
  t.number = std::move(number);
  t.sent_at = sent_at;
  t.done_at = done_at;
  for (auto s : statuses) {
    KitchenItem item;
    item.status = s;
    t.items.push_back(item);
  }
  return t;
}

std::vector<std::string> keys(const std::vector<Ticket>& tickets) {
  std::vector<std::string> out;
  for (const auto& t : tickets) out.push_back(t.key);
  return out;
}

std::vector<std::string> numbers(const std::vector<Ticket>& tickets) {
  std::vector<std::string> out;
  for (const auto& t : tickets) out.push_back(t.number);
  return out;
}

using S = KitchenStatus;

TEST(KitchenBoard, SplitsByWhetherEveryItemIsReady) {
  Ticket voided_ready = ticket("4", 4, {S::Ready, S::Ready});
  voided_ready.items[1].voided = true;  // voided items count by their status too
  auto split = split_done({ticket("1", 1, {S::Ready, S::Preparing}), ticket("2", 2, {S::Ready}),
                           ticket("3", 3, {}), voided_ready, ticket("5", 5, {S::New})});
  EXPECT_EQ(numbers(split.active), (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(numbers(split.done), (std::vector<std::string>{"2", "3", "4"}));
}

TEST(KitchenBoard, ActiveOldestFirstTiesByNumberAsText) {
  auto board = build_board({ticket("9", 200, {S::New}), ticket("10", 200, {S::New}),
                            ticket("3", 100, {S::New}), ticket("7", 300, {S::Preparing})},
                           kNow);
  EXPECT_EQ(numbers(board.active), (std::vector<std::string>{"3", "10", "9", "7"}));
}

TEST(KitchenBoard, EqualSentAtAndNumberKeepInputOrder) {
  Ticket a = ticket("5", 100, {S::New});
  a.key = "first";
  Ticket b = ticket("5", 100, {S::New});
  b.key = "second";
  auto board = build_board({a, b}, kNow);
  EXPECT_EQ(keys(board.active), (std::vector<std::string>{"first", "second"}));
}

TEST(KitchenBoard, RecallWindowEdges) {
  const std::int64_t window = 30 * 60 * 1000;
  auto board =
      build_board({ticket("exact", 1, {S::Ready}, kNow - window),
                   ticket("over", 2, {S::Ready}, kNow - window - 1), ticket("none", 3, {S::Ready}),
                   ticket("future", 4, {S::Ready}, kNow + 5000),
                   ticket("ancient", 5, {S::Ready}, std::numeric_limits<std::int64_t>::min())},
                  kNow);
  EXPECT_EQ(numbers(board.done), (std::vector<std::string>{"future", "exact"}));
  EXPECT_TRUE(board.active.empty());
}

TEST(KitchenBoard, ExtremeNowDoesNotOverflow) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  auto board = build_board({ticket("old", 1, {S::Ready}, std::numeric_limits<std::int64_t>::min()),
                            ticket("recent", 2, {S::Ready}, max - 10)},
                           max);
  EXPECT_EQ(numbers(board.done), (std::vector<std::string>{"recent"}));
}

TEST(KitchenBoard, KeepsTheTwentyNewestDoneNewestFirst) {
  std::vector<Ticket> tickets;
  for (int i = 0; i < 25; ++i) {
    tickets.push_back(ticket(std::to_string(i), i, {S::Ready}, kNow - 1000 * (25 - i)));
  }
  auto board = build_board(tickets, kNow);
  ASSERT_EQ(board.done.size(), 20u);
  EXPECT_EQ(board.done.front().number, "24");
  EXPECT_EQ(board.done.back().number, "5");
  for (std::size_t i = 1; i < board.done.size(); ++i) {
    EXPECT_GT(*board.done[i - 1].done_at, *board.done[i].done_at);
  }
}

TEST(KitchenBoard, RecentDoneKeepsInputOrder) {
  auto kept = recent_done_tickets(
      {ticket("a", 1, {}, kNow - 10), ticket("b", 2, {}, kNow - 5), ticket("c", 3, {})}, kNow);
  EXPECT_EQ(numbers(kept), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kelpo::core::kitchen
