#include "store/payments/payments.hpp"
#include "store/open_options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "store/event_payload.hpp"
#include "store/payments/adjustments.hpp"
#include "store/payments/refunds.hpp"
#include "store/payments_fixture.hpp"

namespace kelpo::store {
namespace {

using payments::PaymentError;
using Kind = PaymentError::Kind;
using testing::kNow;
using testing::PaymentsStoreTest;

TEST_F(PaymentsStoreTest, ATenderIsRecordedWithItsAmountTipAndChange) {
  using M = core::Method;
  struct Case {
    std::string name;
    core::PaymentInput input;
    std::optional<Kind> refused;
    std::int64_t amount = 0, tip = 0, tendered = 0, change = 0;
    bool settles = false;
  };
  const std::vector<Case> cases{
      {"cash, whole balance", {.method = M::Cash}, {}, 1508, 0, 1508, 0, true},
      {"cash, part", {.method = M::Cash, .amount_cents = 500}, {}, 500, 0, 500, 0, false},
      {"cash, change",
       {.method = M::Cash, .amount_cents = 1000, .tendered_cents = 1500, .tip_cents = 200},
       {},
       1000,
       200,
       1500,
       300,
       false},
      {"cash, too little",
       {.method = M::Cash, .amount_cents = 1000, .tendered_cents = 1100, .tip_cents = 200},
       Kind::tender_too_low},
      {"card with tip",
       {.method = M::Card, .amount_cents = 1000, .tip_cents = 150},
       {},
       1000,
       150,
       1150,
       0,
       false},
      {"card, short tender",
       {.method = M::Card, .amount_cents = 1000, .tendered_cents = 1100, .tip_cents = 150},
       Kind::card_mismatch},
      {"card, long tender",
       {.method = M::Card, .amount_cents = 1000, .tendered_cents = 1200, .tip_cents = 150},
       Kind::card_mismatch},
      {"overpayment", {.method = M::Cash, .amount_cents = 1509}, Kind::overpayment},
      {"nothing while owed", {.method = M::Cash, .amount_cents = 0}, Kind::zero_amount},
      {"by one item", {.method = M::Card, .item_ids = {"@-a"}}, {}, 696, 0, 696, 0, false},
      {"by both items",
       {.method = M::Card, .item_ids = {"@-b", "@-a"}},
       {},
       1508,
       0,
       1508,
       0,
       true},
      {"unknown item", {.method = M::Cash, .item_ids = {"@-a", "nope"}}, Kind::unknown_item},
  };
  int n = 0;
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(n++);
    order(id);
    for (auto& item : c.input.item_ids) {
      if (item[0] == '@') item = id + item.substr(1);
    }
    auto taken = pay(id, c.input);
    if (c.refused) {
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error().kind(), *c.refused);
      EXPECT_EQ(count("SELECT COUNT(*) FROM payment WHERE order_id = ?", id), 0);
      if (*c.refused == Kind::overpayment) {
        EXPECT_EQ(taken.error().cents(), 1508);
      }
    } else {
      ASSERT_TRUE(taken);
      EXPECT_EQ(taken->payment.amount_cents, c.amount);
      EXPECT_EQ(taken->payment.tip_cents, c.tip);
      EXPECT_EQ(taken->payment.tendered_cents, c.tendered);
      EXPECT_EQ(taken->payment.change_cents, c.change);
      EXPECT_EQ(taken->payment.item_ids, c.input.item_ids);
      EXPECT_EQ(taken->payment.staff_name, "Ana");
      EXPECT_EQ(taken->settles, c.settles);
      const auto o = load(id);
      EXPECT_EQ(o.balance_cents, 1508 - c.amount);
      EXPECT_EQ(o.tip_cents, c.tip);
      for (const auto& item : o.items) {
        const bool named = std::ranges::find(c.input.item_ids, item.id) != c.input.item_ids.end();
        EXPECT_EQ(item.paid, named) << item.id;
      }
      EXPECT_EQ(scalar<std::string>("SELECT shift_id FROM payment WHERE order_id = ?", id), "s1");
      EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.payment' AND "
                      "entity_id = ?",
                      id),
                1);
    }
    expect_balanced(id);
  }
}

TEST_F(PaymentsStoreTest, ItemsWorthMoreThanTheBalanceTakeOnlyTheBalanceAndSettle) {
  order("o");
  paid("o", {.method = core::Method::Cash, .amount_cents = 500});
  auto taken = pay("o", {.method = core::Method::Card, .item_ids = {"o-a", "o-b"}});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->payment.amount_cents, 1008);
  EXPECT_TRUE(taken->settles);
  auto again = pay("o", {.method = core::Method::Cash, .item_ids = {"o-a"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::item_already_paid);
  EXPECT_EQ(again.error().what(), "o-a");
  expect_balanced("o");
}

TEST_F(PaymentsStoreTest, AZeroPaymentSettlesAnOrderThatOwesNothing) {
  order("o", false);
  auto taken = pay("o", {.method = core::Method::Card});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->payment.amount_cents, 0);
  EXPECT_TRUE(taken->settles);
}

TEST_F(PaymentsStoreTest, PaymentsOfOneMillisecondReadInTheOrderTheyWereTaken) {
  order("o");
  line("o-c", "o", 100, 2);
  exec("UPDATE order_item SET voided_at = 1 WHERE id = 'o-b'");
  recompute("o");
  const auto first = paid("o", {.method = core::Method::Card, .amount_cents = 10});
  const auto second = paid("o", {.method = core::Method::Cash, .item_ids = {"o-c", "o-a"}});
  const auto o = load("o");
  ASSERT_EQ(o.payments.size(), 2u);
  EXPECT_EQ(o.payments[0].id, first.id);
  EXPECT_EQ(o.payments[1].id, second.id);
  EXPECT_EQ(o.payments[1].item_ids, (std::vector<std::string>{"o-c", "o-a"}));

  auto conn = store().acquire();
  EXPECT_EQ(payments::live_item_ids(*conn, "o").value(), (std::vector<std::string>{"o-a", "o-c"}));
  auto none = payments::get_payment(*conn, "nope");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(PaymentsStoreTest, AClosedOrderOrAMissingOneTakesNoPayment) {
  order("o");
  exec("UPDATE orders SET status = 'paid' WHERE id = 'o'");
  EXPECT_EQ(pay("o", {}).error().kind(), Kind::order_not_open);
  EXPECT_EQ(pay("nope", {}).error().kind(), Kind::order_not_found);
}

TEST_F(PaymentsStoreTest, AStoredKeyAnswersItsPaymentAgainAndWritesNothing) {
  order("o");
  order("other");
  const auto first = paid("o", {.method = core::Method::Cash, .amount_cents = 300}, "k1");
  auto again = pay("o", {.method = core::Method::Card, .amount_cents = 900}, "k1");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->replayed);
  EXPECT_FALSE(again->settles);
  EXPECT_EQ(again->payment.id, first.id);
  EXPECT_EQ(again->payment.amount_cents, 300);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment WHERE order_id = ?", "o"), 1);
  EXPECT_EQ(load("o").paid_cents, 300);

  auto elsewhere = pay("other", {.method = core::Method::Cash}, "k1");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind(), Kind::key_reused);
  EXPECT_EQ(load("other").paid_cents, 0);
}

TEST_F(PaymentsStoreTest, TheSettlingPaymentClosesTheOrderInTheOpenShift) {
  order("o");
  paid("o", {.method = core::Method::Cash});
  payments::PaymentResult<core::Order> closed = std::unexpected(PaymentError(Kind::store));
  {
    auto tx = begin();
    closed = payments::close_paid_order(tx, "o", {"o-b"}, staff_, kNow + 5);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(closed->status, core::OrderStatus::Paid);
  EXPECT_EQ(closed->closed_at, kNow + 5);
  EXPECT_EQ(closed->balance_cents, 0);
  EXPECT_EQ(scalar<std::string>("SELECT shift_id FROM orders WHERE id = 'o'"), "s1");
  const std::string payload = testing::stored_payload(store(), "order.paid");
  EXPECT_NE(payload.find("\"sentItemIds\":[\"o-b\"]"), std::string::npos) << payload;

  auto tx2 = begin();
  EXPECT_EQ(payments::close_paid_order(tx2, "o", {}, staff_, kNow).error().kind(),
            Kind::order_not_open);
}

// A payment of 1000 with a tip of 200, then refunds in turn: each row is (asked, what it gives
// back or the refusal with what is left).
TEST_F(PaymentsStoreTest, RefundsGiveBackAtMostTheAmountAndKeepTheMoneyBalanced) {
  struct Step {
    std::optional<std::int64_t> asked;
    std::int64_t given = 0;  // 0: refused
    std::int64_t left_after = 0;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"everything", {{std::nullopt, 1000, 0}, {std::nullopt, 0, 0}}},
      {"one too many", {{1001, 0, 1000}, {1000, 1000, 0}}},
      {"part, then the rest, then nothing", {{300, 300, 700}, {std::nullopt, 700, 0}, {1, 0, 0}}},
      {"two parts", {{300, 300, 700}, {200, 200, 500}, {501, 0, 500}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(n++);
    order(id);
    const auto p = paid(id, {.method = core::Method::Cash,
                             .amount_cents = 1000,
                             .tendered_cents = 1200,
                             .tip_cents = 200});
    std::int64_t refunded = 0;
    for (const auto& step : c.steps) {
      auto done = refund(p.id, step.asked);
      if (step.given == 0) {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind(), Kind::refund_too_large);
        EXPECT_EQ(done.error().cents(), step.left_after);
      } else {
        ASSERT_TRUE(done);
        refunded += step.given;
        EXPECT_EQ(done->refund.amount_cents, step.given);
        EXPECT_EQ(done->refund.method, core::Method::Cash);
        EXPECT_EQ(done->refund.reason, "Cold");
        EXPECT_EQ(done->order.paid_cents, 1000 - refunded);
        EXPECT_EQ(done->order.refunded_cents, refunded);
        EXPECT_EQ(done->order.tip_cents, 200);
        EXPECT_EQ(done->order.balance_cents, 1508 - 1000 + refunded);
      }
      expect_balanced(id);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'payment.refunded' AND "
                    "entity_id = ?",
                    id),
              count("SELECT COUNT(*) FROM refund WHERE order_id = ?", id));
  }
  EXPECT_EQ(refund("nope", std::nullopt).error().kind(), Kind::payment_not_found);
}

TEST_F(PaymentsStoreTest, ARefundLeavesAPaidOrderPaidAndCountsInTheShiftOpenNow) {
  order("o");
  const auto p = paid("o", {.method = core::Method::Card});
  {
    auto tx = begin();
    ASSERT_TRUE(payments::close_paid_order(tx, "o", {}, staff_, kNow));
    ASSERT_TRUE(tx.commit());
  }
  exec("UPDATE shift SET closed_at = ? WHERE id = 's1'", kNow);
  exec(
      "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
      "VALUES ('s2', 2, ?, 0, ?)",
      staff_, kNow);
  auto done = refund(p.id, 508);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->order.status, core::OrderStatus::Paid);
  EXPECT_EQ(done->order.closed_at, kNow);
  EXPECT_EQ(done->order.balance_cents, 0);
  EXPECT_EQ(done->refund.method, core::Method::Card);
  EXPECT_EQ(scalar<std::string>("SELECT shift_id FROM refund"), "s2");
  expect_balanced("o");
}

TEST_F(PaymentsStoreTest, AReplayedRefundKeyFindsItsRefundOrRefusesAnotherPayment) {
  order("o");
  const auto p1 = paid("o", {.method = core::Method::Cash, .amount_cents = 500});
  const auto p2 = paid("o", {.method = core::Method::Cash, .amount_cents = 500});
  {
    auto tx = begin();
    ASSERT_TRUE(payments::refund(tx, p1.id, {200, "Cold"}, staff_, std::nullopt, "rk", kNow));
    ASSERT_TRUE(tx.commit());
  }
  auto conn = store().acquire();
  auto found = payments::find_refund_replay(*conn, "rk", p1.id);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->refund.amount_cents, 200);
  EXPECT_TRUE((*found)->replayed);
  EXPECT_EQ((*found)->order.paid_cents, 800);
  auto fresh = payments::find_refund_replay(*conn, "new", p1.id);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->has_value());
  auto other = payments::find_refund_replay(*conn, "rk", p2.id);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), Kind::key_reused);
}

// A line paid by item and then refunded in full is owed again: it reads unpaid, can be voided,
// and is paid again by amount only (its one stored link stays).
TEST_F(PaymentsStoreTest, AFullyRefundedItemCountsAsUnpaid) {
  order("o");
  const auto p = paid("o", {.method = core::Method::Card, .item_ids = {"o-a"}});
  EXPECT_TRUE(load("o").items.at(0).paid);
  ASSERT_TRUE(refund(p.id, 100));
  EXPECT_TRUE(load("o").items.at(0).paid) << "a part refund keeps the line paid";
  ASSERT_TRUE(refund(p.id, std::nullopt));
  const auto o = load("o");
  EXPECT_FALSE(o.items.at(0).paid);
  EXPECT_EQ(o.balance_cents, 1508);

  auto by_item = pay("o", {.method = core::Method::Cash, .item_ids = {"o-a"}});
  ASSERT_FALSE(by_item);
  EXPECT_EQ(by_item.error().kind(), Kind::item_refunded);
  auto by_amount = pay("o", {.method = core::Method::Cash, .amount_cents = 696});
  ASSERT_TRUE(by_amount);
  expect_balanced("o");

  auto tx = begin();
  auto voided =
      adjustments::void_order_item(tx, "o", "o-a", "Cold", false, {.staff_id = staff_}, kNow);
  EXPECT_TRUE(voided);
}

// A payment works out on a reader, before it takes the writer, what it will leave: the payment
// under the id it will take, the order after it and both events rendered. The write stores that
// rendering only for what came out as forecast; what changed in between (another tender, a new
// line, the cashier's name) is paid and stored as it then stands, as a payment without a
// forecast would have done.
TEST_F(PaymentsStoreTest, AForecastIsStoredOnlyForWhatCameOutAsForecast) {
  struct Case {
    const char* name;
    std::function<void()> change;  // between the forecast and the write
    bool payment_held;
    bool order_held;
    std::int64_t amount;  // the whole balance as it stands at the write
    const char* cashier;
  };
  const std::vector<Case> cases{
      {"nothing changed", [] {}, true, true, 1508, "Ana"},
      {"another tender of 500 meanwhile",
       [&] { ASSERT_TRUE(pay("o1", {.method = core::Method::Card, .amount_cents = 500})); }, false,
       false, 1008, "Ana"},
      {"a line of 300 added meanwhile",
       [&] {
         line("o1-c", "o1", 300, 2, kT0);
         recompute("o1");
       },
       false, false, 1856, "Ana"},
      {"the cashier renamed meanwhile",
       [&] { exec("UPDATE staff SET name = 'Bea' WHERE id = ?", staff_); }, false, false, 1508,
       "Bea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM payment");
    exec("DELETE FROM order_item");
    exec("DELETE FROM orders");
    exec("UPDATE staff SET name = 'Ana' WHERE id = ?", staff_);
    order("o1");
    exec("UPDATE order_item SET sent_at = ?", kT0);
    const core::PaymentInput input{.method = core::Method::Cash, .tendered_cents = 3000};
    std::optional<payments::PaymentForecast> forecast;
    {
      auto reader = store().acquire();
      ASSERT_TRUE(reader);
      auto made = payments::forecast_payment(reader->connection(), "o1", input, staff_, "k1", kNow);
      ASSERT_TRUE(made);
      forecast = std::move(*made);
    }
    ASSERT_TRUE(forecast);
    EXPECT_TRUE(forecast->settles);
    EXPECT_EQ(forecast->payment.amount_cents, 1508);
    c.change();

    auto tx = begin();
    auto taken = payments::take_payment(tx, "o1", input, staff_, "k1", kNow, &*forecast);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(taken->settles);
    auto closed = payments::close_paid_order(tx, "o1", {}, staff_, kNow, &*forecast);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(forecast->payment_held, c.payment_held);
    EXPECT_EQ(forecast->order_held, c.order_held);
    EXPECT_EQ(taken->payment.id, forecast->payment.id);
    EXPECT_EQ(taken->payment.amount_cents, c.amount);
    EXPECT_EQ(taken->payment.change_cents, 3000 - c.amount);
    EXPECT_EQ(taken->payment.staff_name, c.cashier);
    EXPECT_EQ(closed->status, core::OrderStatus::Paid);

    // What a payment without a forecast stores: the payment and the order as read back now.
    auto reader = store().acquire();
    ASSERT_TRUE(reader);
    auto payment = payments::get_payment(reader->connection(), taken->payment.id);
    ASSERT_TRUE(payment);
    ASSERT_TRUE(*payment);
    EXPECT_EQ(taken->payment, **payment);
    auto order = orders::load_order(reader->connection(), "o1");
    ASSERT_TRUE(order);
    ASSERT_TRUE(*order);
    EXPECT_EQ(*closed, **order);
    core::json::Json paid = core::json::Json::object();
    paid["orderId"] = core::json::Json("o1");
    paid["payment"] = core::json::to_json(**payment);
    EXPECT_EQ(testing::stored_payload(store(), "order.payment"), core::json::to_compact(paid));
    core::json::Json settled = core::json::Json::object();
    settled["order"] = core::json::to_json(**order);
    settled["sentItemIds"] = core::json::to_json(std::vector<std::string>{});
    EXPECT_EQ(testing::stored_payload(store(), "order.paid"), core::json::to_compact(settled));
  }
}

// No forecast is made for a payment the write would refuse or replay, nor for one by items.
TEST_F(PaymentsStoreTest, NoForecastForAPaymentThatWouldNotBeTaken) {
  order("o1");
  order("closed");
  exec("UPDATE orders SET status = 'paid' WHERE id = 'closed'");
  ASSERT_TRUE(pay("o1", {.method = core::Method::Card, .amount_cents = 100}, "used"));
  using M = core::Method;
  struct Case {
    const char* name;
    std::string order_id;
    core::PaymentInput input;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases{
      {"no such order", "nosuch", {.method = M::Cash}, std::nullopt},
      {"a closed order", "closed", {.method = M::Cash}, std::nullopt},
      {"a key already used", "o1", {.method = M::Cash}, "used"},
      {"more than the balance", "o1", {.method = M::Cash, .amount_cents = 1409}, std::nullopt},
      {"cash below the amount",
       "o1",
       {.method = M::Cash, .amount_cents = 500, .tendered_cents = 400},
       std::nullopt},
      {"by items", "o1", {.method = M::Cash, .item_ids = {"o1-a"}}, std::nullopt},
  };
  auto reader = store().acquire();
  ASSERT_TRUE(reader);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> key;
    if (c.key) key = *c.key;
    auto made =
        payments::forecast_payment(reader->connection(), c.order_id, c.input, staff_, key, kNow);
    ASSERT_TRUE(made);
    EXPECT_FALSE(*made);
  }
  // A part payment is forecast, the order staying open with it.
  auto part = payments::forecast_payment(reader->connection(), "o1",
                                         {.method = M::Cash, .amount_cents = 408}, staff_,
                                         std::nullopt, kNow);
  ASSERT_TRUE(part);
  ASSERT_TRUE(*part);
  EXPECT_FALSE((*part)->settles);
  EXPECT_EQ((*part)->order.status, core::OrderStatus::Open);
  EXPECT_EQ((*part)->order.paid_cents, 508);
  EXPECT_EQ((*part)->order.balance_cents, 1000);
}

}  // namespace
}  // namespace kelpo::store
