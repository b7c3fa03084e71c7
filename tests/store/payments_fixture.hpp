#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/orders/order_read.hpp"
#include "store/orders/order_totals.hpp"
#include "store/payments/payments.hpp"
#include "store/payments/refunds.hpp"
#include "store/recipe_fixture.hpp"

namespace kelpo::store::testing {

inline constexpr std::int64_t kNow = 1'800'000'000'000;

// A tax-exclusive location with a 16 % rate, an open shift, a cashier and a pizza whose recipe
// takes 200 g of flour. Orders are written as rows: each seeded order holds the lines "<id>-a"
// (600 + 96 tax) and "<id>-b" (700 + 112 tax), a total of 1508.
class PaymentsStoreTest : public RecipeStoreTest {
 protected:
  void SetUp() override {
    RecipeStoreTest::SetUp();
    set_location(false);
    add_tax_rate("vat", 1600);
    staff_ = insert_staff(store(), "Ana");
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "VALUES ('s1', 1, ?, 0, ?)",
        staff_, kT0);
    add_ingredient("flour", "Flour", {.cost_microcents = 7, .on_hand_milli = 10'000});
    add_product("pizza", 600, "vat");
    add_base_line("l-flour", "r-pizza", "flour");
    add_qty("l-flour", "s-pizza", 200);
  }

  void order(const std::string& id, bool two_lines = true) {
    exec(
        "INSERT INTO orders (id, number, type, status, created_at, updated_at) "
        "VALUES (?, ?, 'takeout', 'open', ?, ?)",
        id, id, kT0, kT0);
    if (two_lines) {
      line(id + "-a", id, 600, 0);
      line(id + "-b", id, 700, 1);
    }
    recompute(id);
  }
  void line(const std::string& id, const std::string& order_id, std::int64_t subtotal,
            std::int64_t sort, std::optional<std::int64_t> sent_at = std::nullopt) {
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, sort, sent_at, "
        "recipe_size_id) VALUES (?, ?, 'pizza', ?, 1, ?, ?, 0, 'vat', 1600, ?, ?, 's-pizza')",
        id, order_id, "Pizza " + id, subtotal, subtotal, sort, sent_at);
  }
  void recompute(const std::string& id) {
    auto tx = begin();
    ASSERT_TRUE(orders::recompute_totals(tx, id, kT0));
    ASSERT_TRUE(tx.commit());
  }
  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }

  payments::PaymentResult<payments::TakenPayment> pay(
      const std::string& order_id, core::PaymentInput input,
      std::optional<std::string> key = std::nullopt) {
    auto tx = begin();
    std::optional<std::string_view> k;
    if (key) k = *key;
    auto taken = payments::take_payment(tx, order_id, input, staff_, k, kNow);
    if (taken) {
      EXPECT_TRUE(tx.commit());
    }
    return taken;
  }
  core::Payment paid(const std::string& order_id, core::PaymentInput input,
                     std::optional<std::string> key = std::nullopt) {
    auto taken = pay(order_id, std::move(input), std::move(key));
    EXPECT_TRUE(taken) << (taken ? "" : "refused");
    return taken ? taken->payment : core::Payment{};
  }
  payments::PaymentResult<payments::RefundDone> refund(const std::string& payment_id,
                                                       std::optional<std::int64_t> amount) {
    auto tx = begin();
    auto done = payments::refund(tx, payment_id, {amount, "Cold"}, staff_, std::nullopt,
                                 std::nullopt, kNow);
    if (done) {
      EXPECT_TRUE(tx.commit());
    }
    return done;
  }
  core::Order load(const std::string& id) {
    auto read = orders::load_order(*store().acquire(), id);
    EXPECT_TRUE(read && *read);
    return read && *read ? **read : core::Order{};
  }
  std::int64_t count(std::string_view sql, const std::string& arg) {
    return scalar<std::int64_t>(sql, arg);
  }

  // What the shift report counts: the order's paid sum is its payments less its refunds, and
  // its refunded sum is its refunds.
  void expect_balanced(const std::string& order_id) {
    const auto o = load(order_id);
    const auto payments =
        count("SELECT COALESCE(SUM(amount_cents), 0) FROM payment WHERE order_id = ?", order_id);
    const auto refunds =
        count("SELECT COALESCE(SUM(amount_cents), 0) FROM refund WHERE order_id = ?", order_id);
    EXPECT_EQ(o.paid_cents, payments - refunds) << order_id;
    EXPECT_EQ(o.refunded_cents, refunds) << order_id;
  }

  std::string staff_;
};

}  // namespace kelpo::store::testing
