#include "store/kitchen/kitchen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using core::KitchenStatus;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMinute = 60'000;

struct Sent {
  std::optional<std::int64_t> sent_at;
  std::optional<std::string> station = std::nullopt;
  std::optional<std::string> status = "new";
  std::optional<std::int64_t> status_at = std::nullopt;
  std::int64_t sort = 0;
  bool voided = false;
};

// Two stations, a table, and orders whose sent lines are written as rows.
class KitchenStoreTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    owner_ = add_staff("Ana", {.role = "waiter"});
    exec(
        "INSERT INTO station (id, name, created_at, updated_at) VALUES "
        "('grill', 'Grill', 1, 1), ('bar', 'Bar', 1, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p', 'c', 'Dish', 100, 1, 1)");
    exec("INSERT INTO area (id, name) VALUES ('a', 'Main')");
    exec("INSERT INTO dining_table (id, area_id, name) VALUES ('t1', 'a', 'Window')");
  }

  void order(const std::string& id, const std::string& number,
             std::optional<std::string> table_id = std::nullopt, std::string status = "open") {
    exec(
        "INSERT INTO orders (id, number, type, status, table_id, staff_id, created_at, "
        "updated_at) VALUES (?, ?, 'dine_in', ?, ?, ?, 1, 1)",
        id, number, status, table_id, owner_);
  }
  void item(const std::string& id, const std::string& order_id, const Sent& s) {
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, sort, sent_at, station_id, kitchen_status, "
        "kitchen_status_at, voided_at) VALUES (?, ?, 'p', ?, 2, 100, 200, 0, ?, ?, ?, ?, ?, ?)",
        id, order_id, "Dish " + id, s.sort, s.sent_at, s.station, s.status, s.status_at,
        s.voided ? std::optional<std::int64_t>(5) : std::nullopt);
  }

  core::KitchenBoard board(std::optional<std::string_view> station = std::nullopt,
                           std::int64_t now = kNow) {
    auto tx = store().begin_read();
    EXPECT_TRUE(tx);
    auto read = kitchen::load_board(*tx, station, now);
    EXPECT_TRUE(read) << read.error().text();
    return read ? *read : core::KitchenBoard{};
  }
  static Texts keys(const std::vector<core::Ticket>& tickets) {
    Texts out;
    for (const auto& t : tickets) {
      std::string items;
      for (const auto& i : t.items) items += i.id + (i.voided ? "~" : "") + ",";
      out.push_back(t.key + (t.added ? "+" : "") + "[" + items + "]");
    }
    return out;
  }
  Texts events() {
    return store()
        .query(
            "SELECT type || ':' || entity_id || ':' || COALESCE(staff_id, '-') || ':' || "
            "COALESCE(device_id, '-') || ' ' || payload FROM event ORDER BY seq")
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }

  std::string owner_;
};

TEST_F(KitchenStoreTest, BoardGroupsSendsIntoTicketsInsideTheDay) {
  const std::int64_t first = kNow - kDay;  // exactly 24 hours old: still shown
  order("o1", "9", "t1", "paid");
  item("a", "o1", {.sent_at = first, .station = "grill", .sort = 1});
  item("b", "o1", {.sent_at = first, .station = "grill", .sort = 0, .voided = true});
  item("c", "o1", {.sent_at = first, .station = "bar"});
  item("later", "o1", {.sent_at = kNow - 10 * kMinute, .station = "bar"});
  item("unsent", "o1", {.sent_at = std::nullopt, .status = std::nullopt});
  order("o2", "10");
  item("old", "o2", {.sent_at = first - 1, .station = "grill"});  // a millisecond too old
  item("nostation", "o2", {.sent_at = first, .station = std::nullopt, .status = "odd"});
  exec(
      "INSERT INTO order_item_modifier (order_item_id, modifier_id, name_snapshot, "
      "price_delta_cents, sort) VALUES ('a', 'm2', 'Well done', 0, 2), ('a', 'm1', 'Large', 0, "
      "1)");
  exec(
      "INSERT INTO order_item_ingredient (order_item_id, ingredient_id, name_snapshot, change, "
      "price_cents) VALUES ('a', 'i1', 'Onion', 'remove', 0), ('a', 'i2', 'Cheese', 'extra', "
      "50)");

  const auto all = board();
  const std::string at = std::to_string(first);
  // Same send time: by number as text ("10" before "9"), then by key. Order 10's line without
  // a station is an added send: its line "old" went out earlier, though it is off the board.
  EXPECT_EQ(
      keys(all.active),
      (Texts{"o2:-:" + at + "+[nostation,]", "o1:bar:" + at + "[c,]", "o1:grill:" + at + "[b~,a,]",
             "o1:bar:" + std::to_string(kNow - 10 * kMinute) + "+[later,]"}));
  EXPECT_TRUE(all.done.empty());
  const auto& grill = all.active[2];
  EXPECT_EQ(grill.table_name, "Window");
  EXPECT_EQ(grill.station_name, "Grill");
  EXPECT_EQ(grill.items[1].modifiers, (Texts{"Large", "Well done"}));
  ASSERT_EQ(grill.items[1].ingredients.size(), 2u);
  EXPECT_EQ(grill.items[1].ingredients[0].change, core::Change::Remove);
  EXPECT_EQ(grill.items[1].ingredients[1].change, core::Change::Extra);
  EXPECT_EQ(all.active[0].items[0].status, KitchenStatus::New);  // an odd stored text

  EXPECT_EQ(keys(board("bar").active),
            (Texts{"o1:bar:" + at + "[c,]",
                   "o1:bar:" + std::to_string(kNow - 10 * kMinute) + "+[later,]"}));
  EXPECT_TRUE(board("nope").active.empty());
}

// Done tickets: finished at most 30 minutes ago (by their latest ready item), newest first,
// at most 20; a ready ticket without a ready time is on neither list.
TEST_F(KitchenStoreTest, DoneTicketsKeepThirtyMinutesAndTwentyAtMost) {
  for (int n = 0; n < 25; ++n) {
    const std::string id = "o" + std::to_string(100 + n);
    order(id, std::to_string(n));
    item(id + "-x", id,
         {.sent_at = kNow - kDay / 2, .status = "ready", .status_at = kNow - 60'000 * n});
  }
  order("edge", "E");
  item("edge-1", "edge",
       {.sent_at = kNow - 1000, .status = "ready", .status_at = kNow - 1'800'000});
  item("edge-2", "edge",
       {.sent_at = kNow - 1000, .status = "ready", .status_at = kNow - 1'900'000});
  order("stale", "S");
  item("stale-1", "stale",
       {.sent_at = kNow - 1000, .status = "ready", .status_at = kNow - 1'800'001});
  order("untimed", "U");
  item("untimed-1", "untimed", {.sent_at = kNow - 1000, .status = "ready"});

  const auto b = board();
  EXPECT_TRUE(b.active.empty());
  ASSERT_EQ(b.done.size(), 20u);
  EXPECT_EQ(b.done.front().number, "0");
  EXPECT_EQ(b.done.back().number, "19");
  EXPECT_EQ(b.done.front().done_at, kNow);

  // Without the 25, the edge ticket (latest ready exactly 30 minutes ago) is kept, the stale one
  // is not.
  exec("UPDATE order_item SET kitchen_status = 'new' WHERE order_id LIKE 'o1%'");
  const auto edge = board();
  Texts done;
  for (const auto& t : edge.done) done.push_back(t.number + "@" + std::to_string(*t.done_at));
  EXPECT_EQ(done, (Texts{"E@" + std::to_string(kNow - 1'800'000)}));
  EXPECT_EQ(edge.active.size(), 25u);
}

TEST_F(KitchenStoreTest, ItemStatusStampsEveryItemAndWritesOneEventPerOrder) {
  order("o2", "12", "t1");
  order("o1", "11");
  item("x", "o2", {.sent_at = 10, .station = "grill"});
  item("y", "o1", {.sent_at = 10, .station = std::nullopt});
  item("z", "o2", {.sent_at = 10, .station = "bar", .voided = true});
  item("never", "o1", {.sent_at = std::nullopt, .status = std::nullopt});

  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    const Texts ids{"never", "x"};
    auto refused = kitchen::set_item_status(*tx, ids, KitchenStatus::Ready,
                                            {.staff_id = std::nullopt, .device_id = "kds-1"}, kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), kitchen::KitchenError::Kind::not_sent);
  }
  EXPECT_EQ(scalar<std::string>("SELECT kitchen_status FROM order_item WHERE id = 'x'"), "new");

  auto tx = store().begin();
  ASSERT_TRUE(tx);
  const Texts ids{"x", "y", "z"};
  ASSERT_TRUE(kitchen::set_item_status(*tx, ids, KitchenStatus::Ready,
                                       {.staff_id = std::nullopt, .device_id = "kds-1"}, kNow));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE kitchen_status = 'ready' "
                                 "AND kitchen_status_at = ?",
                                 kNow),
            3);
  EXPECT_EQ(events(),
            (Texts{"kitchen.item_status:o1:-:kds-1 "
                   R"({"items":[{"id":"y","name":"Dish y","quantity":2,"stationId":null}],)"
                   R"("number":"11","orderId":"o1","staffId":")" +
                       owner_ + R"(","status":"ready","tableId":null,"tableName":null})",
                   "kitchen.item_status:o2:-:kds-1 "
                   R"({"items":[{"id":"x","name":"Dish x","quantity":2,"stationId":"grill"},)"
                   R"({"id":"z","name":"Dish z","quantity":2,"stationId":"bar"}],)"
                   R"("number":"12","orderId":"o2","staffId":")" +
                       owner_ + R"(","status":"ready","tableId":"t1","tableName":"Window"})"}));
  // The view the floor reads follows: voided lines do not count.
  EXPECT_EQ(scalar<std::string>("SELECT kitchen_status FROM order_kitchen_status "
                                "WHERE order_id = 'o2'"),
            "ready");
}

}  // namespace
}  // namespace kelpo::store
