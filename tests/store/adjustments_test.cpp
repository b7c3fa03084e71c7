#include "store/payments/adjustments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/payments/voids.hpp"
#include "store/payments_fixture.hpp"

namespace kelpo::store {
namespace {

using adjustments::AdjustmentError;
using Kind = AdjustmentError::Kind;
using testing::kNow;
using Texts = std::vector<std::string>;

class AdjustmentsStoreTest : public testing::PaymentsStoreTest {
 protected:
  void inventory(bool enabled, std::string_view void_default = "ask") {
    exec("INSERT OR REPLACE INTO setting (key, value) VALUES ('inventory', ?)",
         std::string("{\"enabled\":") + (enabled ? "true" : "false") + ",\"voidMadeDefault\":\"" +
             std::string(void_default) + "\"}");
  }
  // The line's sale took `taken` thousandths of flour in two movements; flour's stock is down
  // by as much.
  void deducted(const std::string& item, std::int64_t taken) {
    exec("UPDATE order_item SET stock_deducted_at = ?, sent_at = ? WHERE id = ?", kT0, kT0, item);
    const std::int64_t first = taken * 3 / 5;
    for (const std::int64_t part : {first, taken - first}) {
      exec(
          "INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, order_item_id, "
          "created_at) VALUES (?, 'flour', ?, 'sale', ?, ?)",
          core::id::new_id(), -part, item, kT0);
    }
    exec("UPDATE ingredient SET on_hand_milli = on_hand_milli - ? WHERE id = 'flour'", taken);
  }
  Texts movements(const std::string& item) {
    return store()
        .query(
            "SELECT reason || ' ' || delta_milli || ' ' || note FROM inventory_movement "
            "WHERE order_item_id = ? AND reason != 'sale' ORDER BY rowid",
            item)
        .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); })
        .value();
  }
  std::int64_t flour() { return scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient"); }

  AdjustmentError::Kind refusal(const std::string& order_id, const std::string& item) {
    auto tx = begin();
    auto done =
        adjustments::void_order_item(tx, order_id, item, "Cold", false, {.staff_id = staff_}, kNow);
    EXPECT_FALSE(done);
    return done ? Kind::store : done.error().kind();
  }
};

// The stock a voided line stands for, by whether its sale was deducted, whether the kitchen
// made it and whether inventory is on. The sale took 300 g though the recipe now says 200 g:
// what comes back is what the sale took.
TEST_F(AdjustmentsStoreTest, AVoidGivesBackOrWastesTheLinesStock) {
  struct Case {
    std::string name;
    bool deducted_before = false;
    bool made = false;
    bool enabled = true;
    Texts moved;
    std::int64_t flour_after = 0;
    bool deducted_after = false;
  };
  const std::vector<Case> cases{
      {"deducted, not made", true, false, true, {"void_return 300 void"}, 10'000, true},
      {"deducted, made",
       true,
       true,
       true,
       {"void_return 300 void", "waste -300 void"},
       9'700,
       true},
      {"deducted, not made, inventory off",
       true,
       false,
       false,
       {"void_return 300 void"},
       10'000,
       true},
      {"not deducted, made", false, true, true, {"waste -200 void"}, 9'800, true},
      {"not deducted, made, inventory off", false, true, false, {}, 10'000, false},
      {"not deducted, not made", false, false, true, {}, 10'000, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE ingredient SET on_hand_milli = 10000");
    inventory(c.enabled);
    const std::string id = "o" + std::to_string(n++);
    order(id);
    const std::string item = id + "-a";
    exec("UPDATE order_item SET sent_at = ? WHERE id = ?", kT0, item);
    if (c.deducted_before) deducted(item, 300);
    const auto events_before =
        scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = 'inventory.updated'");

    auto tx = begin();
    auto done =
        adjustments::void_order_item(tx, id, item, "Dropped", c.made, {.staff_id = staff_}, kNow);
    ASSERT_TRUE(done);
    ASSERT_TRUE(tx.commit());

    EXPECT_EQ(movements(item), c.moved);
    EXPECT_EQ(flour(), c.flour_after);
    EXPECT_EQ(scalar<std::int64_t>("SELECT stock_deducted_at IS NOT NULL FROM order_item "
                                   "WHERE id = ?",
                                   item),
              c.deducted_after ? 1 : 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = 'inventory.updated'") -
                  events_before,
              c.moved.empty() ? 0 : 1);
    EXPECT_EQ(scalar<std::string>("SELECT void_reason || '/' || void_was_made || '/' || voided_by "
                                  "FROM order_item WHERE id = ?",
                                  item),
              "Dropped/" + std::string(c.made ? "1" : "0") + "/" + staff_);
    // The voided line no longer counts; the order stays open.
    EXPECT_EQ(done->status, core::OrderStatus::Open);
    EXPECT_EQ(done->subtotal_cents, 700);
    EXPECT_EQ(done->total_cents, 812);
  }
}

TEST_F(AdjustmentsStoreTest, ALineTheKitchenNeverReceivedIsStoredAsNotMade) {
  inventory(true);
  order("o");
  auto tx = begin();
  ASSERT_TRUE(
      adjustments::void_order_item(tx, "o", "o-a", "Wrong", true, {.staff_id = staff_}, kNow));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(scalar<std::int64_t>("SELECT void_was_made FROM order_item WHERE id = 'o-a'"), 0);
  EXPECT_TRUE(movements("o-a").empty());
  const std::string details =
      scalar<std::string>("SELECT details FROM audit_log WHERE action = 'order.item_voided'");
  EXPECT_NE(details.find("\"wasMade\":true"), std::string::npos) << details;
}

TEST_F(AdjustmentsStoreTest, AVoidIsRefusedForPaidLinesClosedOrdersAndTotalsBelowPaid) {
  order("paid-item");
  paid("paid-item", {.method = core::Method::Card, .item_ids = {"paid-item-a"}});
  EXPECT_EQ(refusal("paid-item", "paid-item-a"), Kind::item_already_paid);

  order("below");
  paid("below", {.method = core::Method::Cash, .amount_cents = 1000});
  EXPECT_EQ(refusal("below", "below-b"), Kind::below_paid);  // would leave 696 of 1000 paid
  EXPECT_EQ(scalar<std::int64_t>("SELECT voided_at IS NULL FROM order_item WHERE id = 'below-b'"),
            1);

  order("twice");
  {
    auto tx = begin();
    ASSERT_TRUE(adjustments::void_order_item(tx, "twice", "twice-a", "x", false,
                                             {.staff_id = staff_}, kNow));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(refusal("twice", "twice-a"), Kind::unknown_item);
  EXPECT_EQ(refusal("twice", "below-a"), Kind::unknown_item);
  EXPECT_EQ(refusal("nope", "x"), Kind::not_found);
  exec("UPDATE orders SET status = 'voided' WHERE id = 'twice'");
  EXPECT_EQ(refusal("twice", "twice-b"), Kind::not_open);
}

TEST_F(AdjustmentsStoreTest, AVoidMayBringTheTotalExactlyToWhatWasPaid) {
  order("o");
  paid("o", {.method = core::Method::Cash, .amount_cents = 812});
  auto tx = begin();
  auto done = adjustments::void_order_item(tx, "o", "o-a", "x", false, {.staff_id = staff_}, kNow);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->balance_cents, 0);
}

TEST_F(AdjustmentsStoreTest, AnOrderWithMoneyOnItIsVoidedOnlyOnceItIsRefunded) {
  inventory(true);
  order("o");
  exec("UPDATE order_item SET sent_at = ? WHERE id = 'o-a'", kT0);
  deducted("o-a", 200);
  const auto p = paid("o", {.method = core::Method::Cash, .amount_cents = 500});
  auto void_it = [&](bool made) {
    auto tx = begin();
    auto done = adjustments::void_order(tx, "o", "Walked out", made,
                                        {.staff_id = staff_, .approved_by = std::nullopt}, kNow);
    if (done) {
      EXPECT_TRUE(tx.commit());
    }
    return done;
  };
  ASSERT_FALSE(void_it(false));
  EXPECT_EQ(void_it(false).error().kind(), Kind::order_has_payments);
  ASSERT_TRUE(refund(p.id, std::nullopt));

  auto voided = void_it(true);
  ASSERT_TRUE(voided);
  EXPECT_EQ(voided->status, core::OrderStatus::Voided);
  EXPECT_EQ(voided->closed_at, kNow);
  EXPECT_EQ(voided->total_cents, 0);
  EXPECT_EQ(voided->void_reason, "Walked out");
  for (const auto& item : voided->items) EXPECT_TRUE(item.voided_at.has_value()) << item.id;
  // The sent line was made: its stock is booked as waste; the unsent one moves nothing.
  EXPECT_EQ(movements("o-a"), (Texts{"void_return 200 void", "waste -200 void"}));
  EXPECT_TRUE(movements("o-b").empty());
  EXPECT_EQ(scalar<std::int64_t>("SELECT void_was_made FROM order_item WHERE id = 'o-b'"), 0);
  EXPECT_EQ(scalar<std::string>("SELECT shift_id FROM orders WHERE id = 'o'"), "s1");
  const std::string details =
      scalar<std::string>("SELECT details FROM audit_log WHERE action = 'order.voided'");
  EXPECT_NE(details.find("\"totalCents\":1508"), std::string::npos) << details;
  expect_balanced("o");
  EXPECT_EQ(void_it(false).error().kind(), Kind::not_open);
}

TEST_F(AdjustmentsStoreTest, DiscountsAreStoredAsDefinitionsAndNeverGoBelowPaid) {
  order("o");
  auto set = [&](std::optional<std::string> item, std::optional<core::Discount> d) {
    auto tx = begin();
    std::optional<std::string_view> item_id;
    if (item) item_id = *item;
    auto done = adjustments::set_discount(tx, "o", item_id, d, {.staff_id = staff_}, kNow);
    if (done) {
      EXPECT_TRUE(tx.commit());
    }
    return done;
  };
  const core::Discount ten{core::DiscountKind::Percent, 1000, "Regular"};
  auto discounted = set(std::nullopt, ten);
  ASSERT_TRUE(discounted);
  EXPECT_EQ(discounted->discount, ten);
  EXPECT_EQ(discounted->discount_cents, 130);  // 10 % of 600 and of 700

  auto item = set("o-b", core::Discount{core::DiscountKind::Fixed, 100, "Burnt"});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->discount, ten) << "the order's own discount stays";
  EXPECT_EQ(item->discount_cents, 220);  // 100 off o-b, then 10 % of 600 and of 700 - 100

  auto removed = set("o-b", std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->items.at(1).discount, std::nullopt);
  EXPECT_EQ(removed->discount_cents, 130);

  EXPECT_EQ(set("nope", ten).error().kind(), Kind::unknown_item);

  paid("o", {.method = core::Method::Cash, .amount_cents = removed->total_cents});
  auto below = set("o-a", core::Discount{core::DiscountKind::Fixed, 1, "x"});
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().kind(), Kind::below_paid);
  EXPECT_EQ(load("o").items.at(0).discount, std::nullopt);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = 'order.discount'"),
            3);
}

}  // namespace
}  // namespace kelpo::store
