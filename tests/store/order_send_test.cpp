#include "store/orders/order_send.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "store/event_payload.hpp"
#include "store/orders/order_read.hpp"
#include "store/sale_fixture.hpp"

namespace kelpo::store {
namespace {

using Texts = std::vector<std::string>;
using Kind = orders::SendError::Kind;
constexpr std::int64_t kNow = 1'800'000'000'000;

// A dish and a drink of 100 g of rice each, the drink routed to the bar, and the order "o1".
class OrderSendTest : public testing::SaleStoreTest {
 protected:
  void SetUp() override {
    SaleStoreTest::SetUp();
    add_ingredient("rice", "Rice", {.on_hand_milli = 150});
    add_recipe("r-dish", "Dish");
    add_size("s-dish", "r-dish", "", 0);
    line("l-rice", "r-dish", {.ingredient = "rice"});
    add_qty("l-rice", "s-dish", 100);
    product_on("dish", "r-dish");
    add_recipe("r-drink", "Drink");
    add_size("s-drink", "r-drink", "", 0);
    line("l-rice-drink", "r-drink", {.ingredient = "rice"});
    add_qty("l-rice-drink", "s-drink", 100);
    product_on("drink", "r-drink");
    order("o1");
  }

  void stations() {
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('kitchen', 'Kitchen', 1, 1, 1), ('bar', 'Bar', 0, 1, 1)");
    exec("UPDATE product SET station_id = 'bar' WHERE id = 'drink'");
  }

  orders::SendResultOf<orders::SendOutcome> send(const std::string& order_id = "o1",
                                                 stock::RecipeBook* recipes = nullptr) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto sent = orders::send_to_kitchen(*tx, order_id, staff_, kNow, recipes);
    if (sent) EXPECT_TRUE(tx->commit());
    return sent;
  }
  Texts lines() {
    return texts(
        "SELECT id || ' ' || COALESCE(sent_at, '-') || ' ' || COALESCE(kitchen_status, '-') || "
        "' ' || COALESCE(station_id, '-') || ' ' || COALESCE(stock_deducted_at, '-') "
        "FROM order_item ORDER BY sort, id");
  }
};

TEST_F(OrderSendTest, SendsTheUnsentLinesWithTheirStationsAndStock) {
  stations();
  item("a", "o1", "dish", {.sent_at = kNow - 100});
  item("b", "o1", "dish", {.sort = 1});
  item("c", "o1", "drink", {.sort = 2});
  item("v", "o1", "dish", {.sort = 3, .voided_at = kNow - 5});
  const auto seq = last_seq();
  auto sent = send();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->sent_item_ids, (Texts{"b", "c"}));
  // 150 g of rice, two lines of 100 g: it runs out and the dish and the drink go off sale.
  EXPECT_EQ(sent->eighty_sixed, (Texts{"dish", "drink"}));
  const std::string at = std::to_string(kNow);
  EXPECT_EQ(lines(),
            (Texts{"a " + std::to_string(kNow - 100) + " new - -", "b " + at + " new kitchen " + at,
                   "c " + at + " new bar " + at, "v - - - -"}));
  EXPECT_EQ(on_hand("rice"), -50);
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM orders WHERE id = 'o1'"), kNow);
  EXPECT_EQ(sent->order.updated_at, kNow);
  ASSERT_EQ(sent->order.items.size(), 4u);
  EXPECT_EQ(sent->order.items[2].station_id, "bar");
  // The stock events come before the send's own event, which names the lines sent.
  EXPECT_EQ(events_after(seq), (Texts{"inventory.updated:rice", "product.availability:dish",
                                      "product.availability:drink", "order.sent:o1"}));
  const std::string payload = testing::stored_payload(store(), "order.sent");
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(?1, '$.itemIds') || ' ' || "
                                "json_extract(?1, '$.order.id') || ' ' || staff_id FROM event "
                                "WHERE type = 'order.sent'",
                                payload),
            R"(["b","c"] o1 )" + staff_);
  // The payload is the order as it now is, beside the lines sent, and nothing else.
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(key) FROM json_each(?)", payload),
            "itemIds,order");
}

TEST_F(OrderSendTest, RoutesAroundClosedStations) {
  stations();
  item("a", "o1", "drink");
  exec("UPDATE station SET is_open = 0 WHERE id = 'bar'");  // reroutes by default
  ASSERT_TRUE(send());
  EXPECT_EQ(scalar<std::string>("SELECT station_id FROM order_item WHERE id = 'a'"), "kitchen");

  // A hiding station refuses the whole send, naming its first line; nothing is written.
  exec("UPDATE station SET when_closed = 'hide' WHERE id = 'bar'");
  item("b", "o1", "dish", {.sort = 1});
  item("c", "o1", "drink", {.sort = 2});
  item("d", "o1", "drink", {.sort = 3});
  const auto seq = last_seq();
  auto refused = send();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::station_closed);
  EXPECT_EQ(refused.error().what(), "Line c");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE sent_at IS NULL"), 3);
  EXPECT_EQ(last_seq(), seq);
}

TEST_F(OrderSendTest, LinesWithoutAStation) {
  item("a", "o1", "dish");
  ASSERT_TRUE(send());  // no station at all
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE station_id IS NULL "
                                 "AND sent_at IS NOT NULL"),
            1);
  stations();
  item("b", "o1", "dish", {.sort = 1});  // no station of its own or its category's
  ASSERT_TRUE(send());
  EXPECT_EQ(scalar<std::string>("SELECT station_id FROM order_item WHERE id = 'b'"), "kitchen");
}

TEST_F(OrderSendTest, StockFollowsTheSettings) {
  item("a", "o1", "dish");
  settings({.deduct_on = core::DeductOn::Paid});
  auto paid_later = send();
  ASSERT_TRUE(paid_later);
  EXPECT_TRUE(paid_later->eighty_sixed.empty());
  EXPECT_EQ(lines(), (Texts{"a " + std::to_string(kNow) + " new - -"}));
  EXPECT_EQ(on_hand("rice"), 150);

  settings({.enabled = false, .deduct_on = core::DeductOn::Sent});
  item("b", "o1", "dish", {.sort = 1});
  ASSERT_TRUE(send());
  EXPECT_EQ(scalar<std::int64_t>("SELECT stock_deducted_at FROM order_item WHERE id = 'b'"), kNow);
  EXPECT_EQ(on_hand("rice"), 150);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM inventory_movement"), 0);
}

// The recipes are read before the write begins; what changes on the order in between is the
// write's to see: a line added since is deducted by its own product's recipe, read then, and a
// line voided meanwhile is not deducted.
TEST_F(OrderSendTest, LinesChangedAfterTheRecipesWereReadAreDeductedAsTheyNowStand) {
  item("a", "o1", "dish");
  item("gone", "o1", "dish", {.sort = 1});
  stock::RecipeBook recipes;
  {
    auto reader = store().acquire();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(recipes.read_for_order(reader->connection(), "o1"));
  }
  // Between the read and the write: a drink is added, and one dish line is voided.
  item("b", "o1", "drink", {.sort = 2});
  exec("UPDATE order_item SET voided_at = ? WHERE id = 'gone'", kNow - 1);

  auto sent = send("o1", &recipes);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->sent_item_ids, (Texts{"a", "b"}));
  // 150 g less the dish's 100 g and the drink's 100 g.
  EXPECT_EQ(on_hand("rice"), -50);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM inventory_movement"), 2);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE id = 'gone' AND "
                                 "stock_deducted_at IS NULL"),
            1);
}

TEST_F(OrderSendTest, RefusedSends) {
  struct Case {
    const char* name;
    std::string order_id;
    Kind kind;
  };
  order("paid", "paid");
  item("p1", "paid", "dish");
  order("done");
  item("d1", "done", "dish", {.sent_at = kNow - 1});
  item("d2", "done", "dish", {.sort = 1, .voided_at = kNow - 1});
  for (const Case& c : {Case{"no such order", "nosuch", Kind::not_found},
                        Case{"closed order", "paid", Kind::not_open},
                        Case{"all sent or voided", "done", Kind::nothing_to_send}}) {
    SCOPED_TRACE(c.name);
    const auto seq = last_seq();
    auto refused = send(c.order_id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), c.kind);
    EXPECT_EQ(last_seq(), seq);
  }
}

// A send works out on a reader, before it takes the writer, what it will leave: the order after
// the send, the lines it takes and its event rendered. The write stores that rendering only when
// the order it loads after its writes and the lines it took are the forecast's; whatever changed
// on the order in between is sent, and stored, as it then stands, as a send without a forecast
// would have done.
TEST_F(OrderSendTest, AForecastIsStoredOnlyWhileTheOrderIsAsForecast) {
  struct Case {
    const char* name;
    const char* change;  // run between the forecast and the write
    bool held;
    Texts sent;
    const char* customer;  // the order's customer name as the event carries it
    const char* drink_station;
  };
  const Case cases[] = {
      {"nothing changed", "", true, {"a", "c"}, nullptr, "bar"},
      {"a line added",
       "INSERT INTO order_item (id, order_id, product_id, name_snapshot, "
       "quantity, unit_price_cents, subtotal_cents, tax_cents, sort) VALUES "
       "('b', 'o1', 'dish', 'Line b', 1, 100, 100, 0, 2)",
       false,
       {"a", "c", "b"},
       nullptr,
       "bar"},
      {"a line voided",
       "UPDATE order_item SET voided_at = 5 WHERE id = 'c'",
       false,
       {"a"},
       nullptr,
       nullptr},
      {"the customer renamed",
       "UPDATE orders SET customer_name = 'Eva' WHERE id = 'o1'",
       false,
       {"a", "c"},
       "Eva",
       "bar"},
      {"the drink moved to the kitchen",
       "UPDATE product SET station_id = NULL WHERE id = 'drink'",
       false,
       {"a", "c"},
       nullptr,
       "kitchen"},
  };
  stations();
  settings({.deduct_on = core::DeductOn::Paid});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM order_item");
    exec("UPDATE orders SET customer_name = NULL");
    exec("UPDATE product SET station_id = 'bar' WHERE id = 'drink'");
    item("a", "o1", "dish");
    item("c", "o1", "drink", {.sort = 1});
    std::optional<orders::SendForecast> forecast;
    {
      auto reader = store().acquire();
      ASSERT_TRUE(reader);
      auto made = orders::forecast_send(reader->connection(), "o1", kNow);
      ASSERT_TRUE(made);
      forecast = std::move(*made);
    }
    ASSERT_TRUE(forecast);
    EXPECT_EQ(forecast->item_ids, (Texts{"a", "c"}));
    if (*c.change) exec(c.change);

    auto tx = store().begin();
    ASSERT_TRUE(tx);
    auto sent = orders::send_to_kitchen(*tx, "o1", staff_, kNow, nullptr, nullptr, &*forecast);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(sent->as_forecast, c.held);
    EXPECT_EQ(sent->sent_item_ids, c.sent);

    // What a send without a forecast stores: the order as loaded now, beside the lines sent.
    auto reader = store().acquire();
    ASSERT_TRUE(reader);
    auto now = orders::load_order(reader->connection(), "o1");
    ASSERT_TRUE(now);
    ASSERT_TRUE(*now);
    EXPECT_EQ(sent->order, **now);
    core::json::Json expected = core::json::Json::object();
    expected["itemIds"] = core::json::to_json(c.sent);
    expected["order"] = core::json::to_json(**now);
    const std::string payload = testing::stored_payload(store(), "order.sent");
    EXPECT_EQ(payload, core::json::to_compact(expected));
    EXPECT_EQ(now->value().customer.name,
              c.customer ? std::optional<std::string>(c.customer) : std::nullopt);
    const auto drink =
        std::ranges::find(now->value().items, std::string("c"), &core::OrderItem::id);
    ASSERT_NE(drink, now->value().items.end());
    EXPECT_EQ(drink->station_id,
              c.drink_station ? std::optional<std::string>(c.drink_station) : std::nullopt);
  }
}

// No forecast is made for a send that would be refused: the write refuses it as always.
TEST_F(OrderSendTest, NoForecastForASendThatWouldBeRefused) {
  order("paid", "paid");
  item("p1", "paid", "dish");
  order("done");
  item("d1", "done", "dish", {.sent_at = kNow - 1});
  stations();
  exec("UPDATE station SET is_open = 0, when_closed = 'hide' WHERE id = 'bar'");
  order("hidden");
  item("h1", "hidden", "drink");
  auto reader = store().acquire();
  ASSERT_TRUE(reader);
  for (const char* id : {"nosuch", "paid", "done", "hidden"}) {
    SCOPED_TRACE(id);
    auto made = orders::forecast_send(reader->connection(), id, kNow);
    ASSERT_TRUE(made);
    EXPECT_FALSE(*made);
  }
  auto made = orders::forecast_send(reader->connection(), "o1", kNow);
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made);  // no lines at all
}

}  // namespace
}  // namespace kelpo::store
