#include "store/online/online_orders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using core::OnlineOrderStatus;
using online_orders::OnlineOrderError;
using testing::TempDir;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;

class OnlineOrdersStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  // A pre-order as the intake stores it.
  void insert(const std::string& id, const std::string& status, std::int64_t received_at,
              const std::string& lines = R"([{"productId":"p1","quantity":2,"name":"Soup"}])") {
    testing::exec(
        *store_,
        "INSERT INTO plugin_kelpo_online_order (id, number, status, customer_name,"
        " customer_phone, customer_email, lines, total_cents, placed_at, received_at,"
        " updated_at) VALUES (?, 7, ?, 'Ana', '555', 'ana@example.com', ?, 1250, ?, ?, ?)",
        id, status, lines, received_at, received_at, received_at);
  }

  std::vector<std::string> listed_ids(std::int64_t cutoff) {
    auto orders = online_orders::list(*store_->acquire(), cutoff);
    EXPECT_TRUE(orders) << orders.error().text();
    std::vector<std::string> ids;
    if (orders) {
      for (const auto& o : *orders) ids.push_back(o.id);
    }
    return ids;
  }

  online_orders::OnlineOrderResult<core::OnlineOrder> reject(const std::string& id,
                                                             const std::string& reason) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto done = online_orders::reject(*tx, id, reason, std::string_view("staff-1"), kNow);
    if (done) {
      EXPECT_TRUE(tx->commit());
    }
    return done;
  }

  TempDir dir_;
  std::optional<Store> store_;
};

// Pending ones first, the oldest received first, however old; then the answered ones received
// at or after the cutoff, the newest first. The window is measured on `received_at`.
TEST_F(OnlineOrdersStoreTest, ListsPendingFirstThenTheLastDaysNewestFirst) {
  const std::int64_t cutoff = kNow - kDay;
  insert("pending-week-old", "pending", kNow - 7 * kDay);
  insert("pending-new", "pending", kNow - kHour);
  insert("pending-older", "pending", kNow - 2 * kHour);
  insert("accepted-25h", "accepted", kNow - 25 * kHour);
  insert("rejected-at-cutoff", "rejected", cutoff);
  insert("cancelled-1h", "cancelled", kNow - kHour);
  insert("accepted-3h", "accepted", kNow - 3 * kHour);
  insert("rejected-just-before", "rejected", cutoff - 1);

  EXPECT_EQ(listed_ids(cutoff),
            (std::vector<std::string>{"pending-week-old", "pending-older", "pending-new",
                                      "cancelled-1h", "accepted-3h", "rejected-at-cutoff"}));
}

TEST_F(OnlineOrdersStoreTest, ReadsEveryMemberOfARow) {
  insert("o1", "cancelled", kNow, R"( [{"productId":"p1","quantity":2}] )");
  auto order = online_orders::get(*store_->acquire(), "o1");
  ASSERT_TRUE(order) << order.error().text();
  ASSERT_TRUE(*order);
  const core::OnlineOrder& o = **order;
  EXPECT_EQ(o.number, 7);
  EXPECT_EQ(o.status, OnlineOrderStatus::cancelled);
  EXPECT_EQ(o.customer.name, "Ana");
  EXPECT_EQ(o.customer.phone, "555");
  EXPECT_EQ(o.customer.address, std::nullopt);
  EXPECT_EQ(o.customer_email, "ana@example.com");
  EXPECT_EQ(o.pickup_at, std::nullopt);
  EXPECT_EQ(o.total_cents, 1250);
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].line.product_id, "p1");
  EXPECT_EQ(o.lines[0].line.quantity, 2);
  EXPECT_EQ(o.lines[0].name, std::nullopt);
  EXPECT_EQ(o.order_id, std::nullopt);
  EXPECT_EQ(o.reject_reason, std::nullopt);
  EXPECT_EQ(o.received_at, kNow);

  EXPECT_EQ(*online_orders::get(*store_->acquire(), "missing"), std::nullopt);
}

// One unreadable row fails the whole list; the good rows are not returned alone.
TEST_F(OnlineOrdersStoreTest, BrokenLinesFailTheReadAndTheWholeList) {
  insert("good", "pending", kNow - 2);
  insert("broken", "pending", kNow - 1, "[] x");
  auto list = online_orders::list(*store_->acquire(), kNow - kDay);
  ASSERT_FALSE(list);
  ASSERT_NE(list.error().json(), nullptr);
  EXPECT_STREQ(list.error().json()->what, "online_order.lines");
  EXPECT_FALSE(online_orders::get(*store_->acquire(), "broken"));
}

// The stored lines read back as one JSON array of lines with white space (space, tab, line feed,
// carriage return) around it and nothing else; a line needs its product and quantity, its name
// may be missing or null, other members are ignored and none may come twice.
TEST_F(OnlineOrdersStoreTest, StoredLinesReadByTheLineRules) {
  const struct {
    const char* name;
    std::string lines;
    int count;  // lines read, or -1 when the row cannot be read
    std::optional<std::string> first_name;
  } cases[] = {
      {"empty array", "[]", 0, std::nullopt},
      {"white space around", " \t\r\n[]\n\r\t ", 0, std::nullopt},
      {"no name", R"([{"productId":"p","quantity":1}])", 1, std::nullopt},
      {"null name", R"([{"productId":"p","quantity":1,"name":null}])", 1, std::nullopt},
      {"unknown member", R"([{"productId":"p","quantity":1,"name":"Soup","x":[1]}])", 1, "Soup"},
      {"two lines", R"([{"productId":"p","quantity":1,"name":"A"},{"productId":"q","quantity":2}])",
       2, "A"},
      {"text after the array", "[] x", -1, std::nullopt},
      {"a second array", "[] []", -1, std::nullopt},
      {"form feed before", "\f[]", -1, std::nullopt},
      {"an object, not an array", R"({"productId":"p","quantity":1})", -1, std::nullopt},
      {"quantity twice", R"([{"productId":"p","quantity":1,"quantity":2}])", -1, std::nullopt},
      {"no product", R"([{"quantity":1}])", -1, std::nullopt},
      {"no quantity", R"([{"productId":"p"}])", -1, std::nullopt},
      {"not JSON", "", -1, std::nullopt},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(++row);
    insert(id, "pending", kNow, c.lines);
    auto order = online_orders::get(*store_->acquire(), id);
    if (c.count < 0) {
      ASSERT_FALSE(order);
      ASSERT_NE(order.error().json(), nullptr);
      EXPECT_STREQ(order.error().json()->what, "online_order.lines");
      EXPECT_TRUE(order.error().text().starts_with("invalid JSON in online_order.lines: "))
          << order.error().text();
      continue;
    }
    ASSERT_TRUE(order) << order.error().text();
    ASSERT_TRUE(*order);
    ASSERT_EQ(static_cast<int>((*order)->lines.size()), c.count);
    if (c.count > 0) {
      EXPECT_EQ((*order)->lines[0].name, c.first_name);
    }
    for (const auto& line : (*order)->lines) {
      EXPECT_FALSE(line.line.product_id.empty());
      EXPECT_GT(line.line.quantity, 0);
    }
  }
}

TEST_F(OnlineOrdersStoreTest, RejectStoresTheReasonAndAppendsTheUpdate) {
  insert("o1", "pending", kNow - kHour);
  auto rejected = reject("o1", "Out of soup");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->status, OnlineOrderStatus::rejected);
  EXPECT_EQ(rejected->reject_reason, "Out of soup");
  EXPECT_EQ(rejected->order_id, std::nullopt);
  EXPECT_EQ(testing::scalar<std::int64_t>(
                *store_, "SELECT updated_at FROM plugin_kelpo_online_order WHERE id = 'o1'"),
            kNow);
  EXPECT_EQ(testing::scalar<std::string>(
                *store_,
                "SELECT type || ' ' || entity || ' ' || entity_id || ' ' || staff_id || ' ' || "
                "payload FROM event"),
            R"(online_order.updated online_order o1 staff-1 )"
            R"({"id":"o1","reason":"Out of soup","status":"rejected"})");
}

// Not found and every final status refuse before anything is written.
TEST_F(OnlineOrdersStoreTest, RejectRefusesWhatIsNotPending) {
  const struct {
    std::string status;
    OnlineOrderStatus expected;
  } cases[] = {{"accepted", OnlineOrderStatus::accepted},
               {"rejected", OnlineOrderStatus::rejected},
               {"cancelled", OnlineOrderStatus::cancelled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    insert(c.status, c.status, kNow);
    auto refused = reject(c.status, "no");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), OnlineOrderError::Kind::answered);
    EXPECT_EQ(refused.error().status(), c.expected);
  }
  auto missing = reject("missing", "no");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), OnlineOrderError::Kind::not_found);
  EXPECT_EQ(testing::scalar<std::int64_t>(*store_, "SELECT COUNT(*) FROM event"), 0);
}

// Eight rejections of one pre-order at once: exactly one takes effect and appends its event;
// every other one is told it was already answered.
TEST_F(OnlineOrdersStoreTest, OfRacingRejectionsExactlyOneWins) {
  insert("o1", "pending", kNow);
  std::atomic<int> won{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto tx = store_->begin();
      if (!tx) return;
      auto done =
          online_orders::reject(*tx, "o1", "reason " + std::to_string(i), std::nullopt, kNow);
      if (done && tx->commit()) {
        ++won;
      } else if (!done && done.error().kind() == OnlineOrderError::Kind::answered) {
        ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(answered.load(), 7);
  EXPECT_EQ(testing::scalar<std::int64_t>(*store_, "SELECT COUNT(*) FROM event"), 1);
}

// The kitchen time of an accept: the ready time less the stored preparation minutes, or the
// accept's own time; due now when it falls within the next minute.
TEST_F(OnlineOrdersStoreTest, AcceptingSetsTheKitchenTimeAndWhetherItIsDue) {
  const std::int64_t kMinute = 60'000;
  const struct {
    const char* name;
    std::optional<std::int64_t> ready_at;
    std::int64_t prep_minutes;
    std::int64_t kitchen_at;
    bool due_now;
  } cases[] = {
      {"no ready time", std::nullopt, 20, kNow, true},
      {"half an hour ahead", kNow + 30 * kMinute, 20, kNow + 10 * kMinute, false},
      {"exactly a minute ahead", kNow + 21 * kMinute, 20, kNow + kMinute, true},
      {"a minute and a millisecond ahead", kNow + 21 * kMinute + 1, 20, kNow + kMinute + 1, false},
      {"in the past", kNow - 5 * kMinute, 0, kNow - 5 * kMinute, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "pre-" + std::to_string(++n);
    const std::string order = "order-" + std::to_string(n);
    insert(id, "pending", kNow);
    testing::exec(*store_, "UPDATE plugin_kelpo_online_order SET prep_minutes = ? WHERE id = ?",
                  c.prep_minutes, id);
    testing::exec(*store_,
                  "INSERT INTO orders (id, number, type, status, created_at, updated_at)"
                  " VALUES (?, ?, 'takeout', 'open', 1, 1)",
                  order, std::to_string(n));
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    auto accepted =
        online_orders::mark_accepted(*tx, id, order, c.ready_at, std::string_view("staff-1"), kNow);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(accepted->kitchen_at, c.kitchen_at);
    EXPECT_EQ(accepted->due_now, c.due_now);
    EXPECT_EQ(accepted->order.status, OnlineOrderStatus::accepted);
    EXPECT_EQ(accepted->order.order_id, order);
    EXPECT_EQ(accepted->order.ready_at, c.ready_at);
    EXPECT_EQ(testing::scalar<std::int64_t>(
                  *store_, "SELECT kitchen_at FROM plugin_kelpo_online_order WHERE id = ?", id),
              c.kitchen_at);
  }
  EXPECT_EQ(testing::scalar<std::string>(*store_, "SELECT payload FROM event ORDER BY seq LIMIT 1"),
            R"({"id":"pre-1","orderId":"order-1","readyAt":null,"status":"accepted"})");
  EXPECT_EQ(testing::scalar<std::string>(*store_,
                                         "SELECT payload FROM event ORDER BY seq LIMIT 1 OFFSET 1"),
            R"({"id":"pre-2","orderId":"order-2","readyAt":)" +
                std::to_string(kNow + 30 * kMinute) + R"(,"status":"accepted"})");

  // The kitchen stamp is taken once.
  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  EXPECT_EQ(online_orders::mark_kitchen_sent(*tx, "pre-2", kNow + 1).value(), true);
  EXPECT_EQ(online_orders::mark_kitchen_sent(*tx, "pre-2", kNow + 2).value(), false);
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(
      testing::scalar<std::int64_t>(
          *store_, "SELECT kitchen_sent_at FROM plugin_kelpo_online_order WHERE id = 'pre-2'"),
      kNow + 1);
}

// Accepts and rejections of one pre-order at once: exactly one answer takes effect.
TEST_F(OnlineOrdersStoreTest, OfRacingAcceptsAndRejectionsExactlyOneWins) {
  insert("o1", "pending", kNow);
  for (int i = 0; i < 4; ++i) {
    testing::exec(*store_,
                  "INSERT INTO orders (id, number, type, status, created_at, updated_at)"
                  " VALUES (?, ?, 'takeout', 'open', 1, 1)",
                  "order-" + std::to_string(i), std::to_string(i));
  }
  std::atomic<int> won{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto tx = store_->begin();
      if (!tx) return;
      std::optional<OnlineOrderError> refused;
      if (i % 2) {
        auto done = online_orders::reject(*tx, "o1", "no", std::nullopt, kNow);
        if (!done) refused = done.error();
      } else {
        auto done = online_orders::mark_accepted(*tx, "o1", "order-" + std::to_string(i / 2),
                                                 std::nullopt, std::nullopt, kNow);
        if (!done) refused = done.error();
      }
      if (!refused && tx->commit()) {
        ++won;
      } else if (refused && refused->kind() == OnlineOrderError::Kind::answered) {
        ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(answered.load(), 7);
  EXPECT_EQ(testing::scalar<std::int64_t>(*store_, "SELECT COUNT(*) FROM event"), 1);
}

}  // namespace
}  // namespace kelpo::store
