#include "store/online/online_order_accept.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/event_payload.hpp"
#include "store/kitchen/kitchen.hpp"
#include "store/orders/order_send.hpp"
#include "store/sale_fixture.hpp"

namespace kelpo::store {
namespace {

using Texts = std::vector<std::string>;
using online_orders::AcceptError;
using online_orders::OnlineOrderError;
using online_orders::PriceChanged;
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// Soup at 4.50 on the kitchen station; a pre-order of two soups for 9.00, number 57.
class OnlineOrderAcceptTest : public testing::SaleStoreTest {
 protected:
  void SetUp() override {
    SaleStoreTest::SetUp();
    add_product("soup", 450);
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('kitchen', 'Kitchen', 1, 1, 1)");
    pre_order("o1");
  }

  void pre_order(const std::string& id, std::int64_t total_cents = 900,
                 std::optional<std::string> notes = std::nullopt) {
    exec(
        "INSERT INTO plugin_kelpo_online_order (id, number, status, customer_name,"
        " customer_phone, customer_email, notes, lines, total_cents, placed_at, received_at,"
        " updated_at) VALUES (?, 57, 'pending', 'Ana', '555', '', ?,"
        " '[{\"productId\":\"soup\",\"quantity\":2,\"name\":\"Soup\"}]', ?, 1, 1, 1)",
        id, notes, total_cents);
  }

  online_orders::AcceptResult<core::OnlineOrder> accept(const std::string& id,
                                                        std::optional<std::int64_t> ready_at,
                                                        bool force = false) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto done = online_orders::accept(*tx, id, staff_, ready_at, force, kNow);
    if (done) EXPECT_TRUE(tx->commit());
    return done;
  }
  std::string pre_status(const std::string& id) {
    return scalar<std::string>("SELECT status FROM plugin_kelpo_online_order WHERE id = '" + id +
                               "'");
  }
  std::int64_t orders() { return count("SELECT COUNT(*) FROM orders"); }
};

// Due now: the events come in the order the service must hear them, the order is a takeout on
// the online channel at the register's prices, and the kitchen board shows it.
TEST_F(OnlineOrderAcceptTest, AcceptDueNowCreatesSendsAndAppendsInOrder) {
  const auto seq = last_seq();
  auto done = accept("o1", std::nullopt);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, core::OnlineOrderStatus::accepted);
  ASSERT_TRUE(done->order_id);
  const std::string& order_id = *done->order_id;
  EXPECT_EQ(events_after(seq), (Texts{"order.created:" + order_id, "online_order.updated:o1",
                                      "order.sent:" + order_id}));
  // The creation event already names the channel; no scheduled time without a ready time.
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(?1, '$.channel') || ' ' ||"
                                " COALESCE(json_extract(?1, '$.scheduledFor'), '-')",
                                testing::stored_payload(store(), "order.created")),
            "kelpo_online -");
  EXPECT_EQ(
      scalar<std::string>("SELECT type || ' ' || channel || ' ' || notes || ' ' ||"
                          " customer_name || ' ' || total_cents || ' ' || number FROM orders"),
      "takeout kelpo_online Kelpo Online #57 Ana 900 1");
  EXPECT_EQ(scalar<std::int64_t>("SELECT kitchen_sent_at FROM plugin_kelpo_online_order"), kNow);
  EXPECT_EQ(scalar<std::int64_t>("SELECT kitchen_at FROM plugin_kelpo_online_order"), kNow);

  auto board = kitchen::load_board(*store().acquire(), std::string_view("kitchen"), kNow);
  ASSERT_TRUE(board) << board.error().text();
  ASSERT_EQ(board->active.size(), 1u);
  EXPECT_EQ(board->active[0].order_id, order_id);
  EXPECT_EQ(board->active[0].order_notes, "Kelpo Online #57");
  ASSERT_EQ(board->active[0].items.size(), 1u);
  EXPECT_EQ(board->active[0].items[0].quantity, 2);
}

// With a ready time, the kitchen time is that time less the 20 preparation minutes; it goes now
// when that falls within the next minute, and otherwise waits for the plugin.
TEST_F(OnlineOrderAcceptTest, ReadyTimeDecidesWhetherTheKitchenGetsItNow) {
  struct Case {
    std::int64_t ready_at;
    bool sent;
  };
  const Case cases[] = {
      {kNow + 20 * kMinute + kMinute, true},       // kitchen time exactly a minute ahead
      {kNow + 20 * kMinute + kMinute + 1, false},  // one millisecond later
      {kNow + 30 * kMinute, false},                // ten minutes ahead
      {kNow - kMinute, true},                      // already past
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "r" + std::to_string(n++);
    pre_order(id);
    auto done = accept(id, c.ready_at);
    ASSERT_TRUE(done) << id;
    EXPECT_EQ(done->ready_at, c.ready_at);
    EXPECT_EQ(scalar<std::int64_t>("SELECT kitchen_at FROM plugin_kelpo_online_order WHERE id = '" +
                                   id + "'"),
              c.ready_at - 20 * kMinute)
        << id;
    EXPECT_EQ(count("SELECT COUNT(*) FROM plugin_kelpo_online_order WHERE id = '" + id +
                    "' AND kitchen_sent_at IS NOT NULL"),
              c.sent ? 1 : 0)
        << id;
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_item i JOIN orders o ON o.id = i.order_id"
                    " WHERE i.sent_at IS NOT NULL AND o.id = '" +
                    *done->order_id + "'"),
              c.sent ? 1 : 0)
        << id;
    EXPECT_EQ(scalar<std::int64_t>("SELECT scheduled_for FROM orders WHERE id = '" +
                                   *done->order_id + "'"),
              c.ready_at);
  }
}

// A cent either way refuses without `force`, leaving nothing: no order, no ticket number, no
// event, the pre-order pending. With `force` the order carries the register's prices and the
// pre-order keeps the guest's total; the next order takes ticket number 1, so none was used.
TEST_F(OnlineOrderAcceptTest, PriceChangeRefusesUnlessForcedAndLeavesNothing) {
  for (const std::int64_t guest : {899, 901}) {
    exec("UPDATE plugin_kelpo_online_order SET total_cents = ? WHERE id = 'o1'", guest);
    const auto seq = last_seq();
    auto refused = accept("o1", std::nullopt);
    ASSERT_FALSE(refused);
    const auto* changed = std::get_if<PriceChanged>(&refused.error().cause());
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->online_cents, guest);
    EXPECT_EQ(changed->register_cents, 900);
    EXPECT_EQ(orders(), 0);
    EXPECT_EQ(last_seq(), seq);
    EXPECT_EQ(pre_status("o1"), "pending");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ticket_counter"), 0);
  }
  auto forced = accept("o1", std::nullopt, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->total_cents, 901);
  EXPECT_EQ(scalar<std::string>("SELECT number || ' ' || total_cents FROM orders"), "1 900");
}

// Money that cannot be true (taken in before intake refused it) is never booked, forced or not.
TEST_F(OnlineOrderAcceptTest, ImpossibleAmountsAreRefusedEvenWhenForced) {
  struct Case {
    std::int64_t total_cents;
    std::int64_t quantity;
    std::string reason;
  };
  const Case cases[] = {
      {-1200, 2, "the total -1200 is negative"}, {-1, 2, "the total -1 is negative"},
      {900, 0, "line 1 has the quantity 0"},     {-900, -2, "the total -900 is negative"},
      {900, -2, "line 1 has the quantity -2"},
  };
  for (const auto& c : cases) {
    exec(
        "UPDATE plugin_kelpo_online_order SET total_cents = ?, lines = json_set(lines,"
        " '$[0].quantity', ?) WHERE id = 'o1'",
        c.total_cents, c.quantity);
    for (const bool force : {false, true}) {
      const auto seq = last_seq();
      auto refused = accept("o1", std::nullopt, force);
      ASSERT_FALSE(refused) << c.reason;
      const auto* impossible =
          std::get_if<online_orders::ImpossibleAmounts>(&refused.error().cause());
      ASSERT_NE(impossible, nullptr) << c.reason;
      EXPECT_EQ(impossible->reason, c.reason);
      EXPECT_EQ(orders(), 0);
      EXPECT_EQ(last_seq(), seq);
      EXPECT_EQ(pre_status("o1"), "pending");
    }
  }
  // A free pre-order is possible money: the price test decides, and `force` passes it.
  exec(
      "UPDATE plugin_kelpo_online_order SET total_cents = 0, lines = json_set(lines,"
      " '$[0].quantity', 2) WHERE id = 'o1'");
  auto unforced = accept("o1", std::nullopt);
  ASSERT_FALSE(unforced);
  EXPECT_TRUE(std::holds_alternative<PriceChanged>(unforced.error().cause()));
  EXPECT_TRUE(accept("o1", std::nullopt, true));
}

// A dish that can no longer be ordered fails with the cart's error, `force` or not.
TEST_F(OnlineOrderAcceptTest, AnUnavailableDishFailsEvenWhenForced) {
  exec("UPDATE product SET available = 0 WHERE id = 'soup'");
  auto refused = accept("o1", std::nullopt, true);
  ASSERT_FALSE(refused);
  const auto* cart = std::get_if<cart::CartError>(&refused.error().cause());
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->index(), 0u);
  EXPECT_EQ(orders(), 0);
  EXPECT_EQ(pre_status("o1"), "pending");
}

TEST_F(OnlineOrderAcceptTest, NotesCarryTheGuestsNumberAndNotes) {
  pre_order("n1", 900, "No onions");
  auto done = accept("n1", std::nullopt);
  ASSERT_TRUE(done);
  EXPECT_EQ(scalar<std::string>("SELECT notes FROM orders WHERE id = '" + *done->order_id + "'"),
            "Kelpo Online #57 \u00b7 No onions");
}

// The second answer, whether an accept or a reject, finds the pre-order answered.
TEST_F(OnlineOrderAcceptTest, ASecondAnswerFindsItAnswered) {
  ASSERT_TRUE(accept("o1", std::nullopt));
  auto again = accept("o1", std::nullopt);
  ASSERT_FALSE(again);
  const auto* answered = std::get_if<OnlineOrderError>(&again.error().cause());
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(answered->kind(), OnlineOrderError::Kind::answered);
  EXPECT_EQ(answered->status(), core::OnlineOrderStatus::accepted);
  EXPECT_EQ(orders(), 1);

  pre_order("o2");
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(online_orders::reject(*tx, "o2", "Closed", staff_, kNow));
    ASSERT_TRUE(tx->commit());
  }
  auto late = accept("o2", std::nullopt);
  ASSERT_FALSE(late);
  EXPECT_EQ(std::get<OnlineOrderError>(late.error().cause()).status(),
            core::OnlineOrderStatus::rejected);
  EXPECT_EQ(orders(), 1);
}

// The cart already refuses a dish whose work area is closed and hiding, so the closed station
// meets the later send of an order accepted for a later time: the send is refused, the
// pre-order is stamped all the same (nothing would retry it) and the registers hear that it was
// not sent, so staff send it by hand.
TEST_F(OnlineOrderAcceptTest, ALaterSendToAClosedStationIsStampedAndAnnounced) {
  exec(
      "INSERT INTO station (id, name, is_fallback, created_at, updated_at)"
      " VALUES ('grill', 'Grill', 0, 1, 1)");
  exec("UPDATE product SET station_id = 'grill' WHERE id = 'soup'");
  auto done = accept("o1", kNow + 60 * kMinute);
  ASSERT_TRUE(done);
  exec("UPDATE station SET is_open = 0, when_closed = 'hide' WHERE id = 'grill'");

  const auto seq = last_seq();
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(online_orders::send_to_kitchen(*tx, "o1", *done->order_id, std::nullopt,
                                               kNow + 40 * kMinute));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(events_after(seq), (Texts{"online_order.not_sent:o1"}));
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(payload, '$.item') || ' ' ||"
                                " json_extract(payload, '$.orderId') FROM event"
                                " WHERE type = 'online_order.not_sent'"),
            "soup " + *done->order_id);
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'online_order.not_sent'"),
            R"({"id":"o1","item":"soup","orderId":")" + *done->order_id + R"("})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT kitchen_sent_at FROM plugin_kelpo_online_order"),
            kNow + 40 * kMinute);

  // Once stamped, the order counts as handled: a second send neither sends nor announces.
  exec("UPDATE station SET is_open = 1 WHERE id = 'grill'");
  auto tx = store().begin();
  ASSERT_TRUE(tx);
  const auto stamped = last_seq();
  ASSERT_TRUE(online_orders::send_to_kitchen(*tx, "o1", *done->order_id, std::nullopt, kNow));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(last_seq(), stamped);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL"), 0);
}

// An accept and a reject racing for one pre-order: each runs in its own write transaction and
// exactly one takes effect, however often it is tried.
TEST_F(OnlineOrderAcceptTest, AnAcceptAndARejectRacingExactlyOneWins) {
  for (int round = 0; round < 10; ++round) {
    const std::string id = "race" + std::to_string(round);
    pre_order(id);
    bool accepted = false;
    bool rejected = false;
    std::thread accepter([&] {
      auto tx = store().begin();
      if (!tx) return;
      if (online_orders::accept(*tx, id, staff_, std::nullopt, false, kNow)) {
        accepted = tx->commit().has_value();
      }
    });
    std::thread rejecter([&] {
      auto tx = store().begin();
      if (!tx) return;
      if (online_orders::reject(*tx, id, "Closed", staff_, kNow)) {
        rejected = tx->commit().has_value();
      }
    });
    accepter.join();
    rejecter.join();
    EXPECT_NE(accepted, rejected) << id;
    EXPECT_EQ(pre_status(id), accepted ? "accepted" : "rejected");
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE idempotency_key = '" + id + "'"),
              accepted ? 1 : 0);
  }
}

}  // namespace
}  // namespace kelpo::store
