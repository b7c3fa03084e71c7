#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "hub/routes/order_adjustments.hpp"
#include "hub/routes/payments.hpp"
#include "hub/staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

std::int64_t num(const Json* j) {
  if (j == nullptr) return -999'999;
  return j->kind() == Json::Kind::signed_integer ? j->as_signed()
                                                 : static_cast<std::int64_t>(j->as_unsigned());
}

// Payments, refunds and voids through the router on a real store: a cashier (Cal), a waiter
// (Ann) and a manager (Mia); an open shift and an open takeout order "o" of one 1000 line with
// 16 % tax (1160) are written as rows.
class PaymentRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_payments(table);
    routes::add_order_adjustments(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en-US', 0, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p1', 'c1', 'Taco', 1000, 1, 1)");
    exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('vat', 'VAT', 1600, 1)");
    cal_ = add_staff("Cal", "cashier");
    ann_ = add_staff("Ann", "waiter", "4444");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    cal_token_ = sign_in(cal_);
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "VALUES ('s1', 1, ?, 0, ?)",
        cal_, kT0);
    order("o");
  }

  void order(const std::string& id) {
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents, "
        "created_at, updated_at) VALUES (?, ?, 'takeout', 'open', 1000, 160, 1160, 1, 1)",
        id, id);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, sort) "
        "VALUES (?, ?, 'p1', 'Taco', 1, 1000, 1000, 160, 'vat', 1600, 0)",
        id + "-a", id);
  }

  Response post(const std::string& path, const std::string& body,
                std::optional<std::string> override_token = std::nullopt,
                std::optional<std::string> key = std::nullopt,
                std::optional<std::string> session = std::nullopt) {
    Request r;
    r.method = Method::post;
    r.path = std::string(kApiPrefix) + path;
    r.headers.add("Content-Type", "application/json");
    r.body = body;
    r.headers.add("X-Staff-Session", session.value_or(cal_token_));
    if (override_token) r.headers.add("X-Override-Token", *override_token);
    if (key) r.headers.add("Idempotency-Key", *key);
    return router_->handle(r);
  }

  std::string manager_token_for(const char* permission) {
    auto r = call({.method = Method::post,
                   .path = "/overrides",
                   .body = R"({"approverId":")" + mia_ + R"(","pin":")" + kManagerPin +
                           R"(","permission":")" + permission + R"("})",
                   .session = cal_token_});
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("overrideToken")->as_string();
  }

  std::string pay(const std::string& order_id, const std::string& body) {
    auto r = post("/orders/" + order_id + "/payments", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("payment")->find("id")->as_string();
  }

  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql); }

  std::string cal_, ann_, mia_, cal_token_;
};

TEST_F(PaymentRoutes, TheLastCashPaymentClosesTheOrderAndAnswersEveryMember) {
  auto part = post("/orders/o/payments", R"({"method":"cash","amountCents":500})");
  ASSERT_EQ(part.status, 201) << part.body;
  EXPECT_FALSE(json(part).find("closed")->as_bool());
  EXPECT_EQ(num(json(part).find("order")->find("balanceCents")), 660);

  auto last =
      post("/orders/o/payments", R"({"method":"cash","tenderedCents":1000,"tipCents":100})");
  ASSERT_EQ(last.status, 201) << last.body;
  const Json answer = json(last);
  EXPECT_TRUE(answer.find("closed")->as_bool());
  EXPECT_EQ(answer.find("order")->find("status")->as_string(), "paid");
  EXPECT_EQ(num(answer.find("payment")->find("amountCents")), 660);
  EXPECT_EQ(num(answer.find("payment")->find("changeCents")), 240);
  for (const char* list : {"sentItemIds", "eightySixed", "printErrors"}) {
    ASSERT_NE(answer.find(list), nullptr) << list;
    EXPECT_TRUE(answer.find(list)->is_array()) << list;
  }
  auto closed = post("/orders/o/payments", R"({"method":"card"})");
  EXPECT_EQ(closed.status, 409);
  EXPECT_EQ(error_code(closed), "order_not_open");
}

TEST_F(PaymentRoutes, PaymentsAreRefusedToWaitersAndWithoutAnOpenShift) {
  const std::string ann_token = sign_in(ann_, "4444");
  auto waiter =
      post("/orders/o/payments", R"({"method":"cash"})", std::nullopt, std::nullopt, ann_token);
  EXPECT_EQ(waiter.status, 403);
  exec("UPDATE shift SET closed_at = 5");
  auto no_shift = post("/orders/nope/payments", R"({"method":"cash"})");
  EXPECT_EQ(no_shift.status, 409);
  EXPECT_EQ(error_code(no_shift), "no_open_shift");
  auto reference =
      post("/orders/o/payments", R"({"method":"card","reference":"4111 1111 1111 1111"})");
  EXPECT_EQ(reference.status, 422);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment"), 0);
}

TEST_F(PaymentRoutes, AStoredPaymentKeyOfAnotherOrderIsRefused) {
  order("p");
  ASSERT_EQ(
      post("/orders/o/payments", R"({"method":"cash","amountCents":100})", std::nullopt, "key-1")
          .status,
      201);
  auto again =
      post("/orders/o/payments", R"({"method":"cash","amountCents":100})", std::nullopt, "key-1");
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment"), 1);
  auto other = post("/orders/p/payments", R"({"method":"cash"})", std::nullopt, "key-1");
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(error_code(other), "idempotency_key_reused");
}

// The manager's one-time approval is spent inside the refund's own transaction: a refused
// refund leaves it usable, a committed one uses it up.
TEST_F(PaymentRoutes, ARefusedRefundLeavesTheOverrideTokenUsable) {
  const std::string payment = pay("o", R"({"method":"cash","amountCents":1000})");
  const std::string token = manager_token_for("refund");

  auto without = post("/payments/" + payment + "/refunds", R"({"reason":"Cold"})");
  EXPECT_EQ(without.status, 403);
  auto too_large =
      post("/payments/" + payment + "/refunds", R"({"amountCents":1001,"reason":"Cold"})", token);
  EXPECT_EQ(too_large.status, 409);
  EXPECT_EQ(error_code(too_large), "refund_too_large");
  EXPECT_EQ(num(json(too_large).find("error")->find("details")->find("refundableCents")), 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"), 0);

  auto done = post("/payments/" + payment + "/refunds",
                   R"({"amountCents":400,"reason":"  Cold  "})", token, "refund-1");
  ASSERT_EQ(done.status, 201) << done.body;
  const Json answer = json(done);
  EXPECT_EQ(answer.find("refund")->find("approvedBy")->as_string(), mia_);
  EXPECT_EQ(answer.find("refund")->find("reason")->as_string(), "Cold");
  EXPECT_EQ(num(answer.find("order")->find("paidCents")), 600);
  EXPECT_EQ(num(answer.find("order")->find("refundedCents")), 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"), 1);
  EXPECT_EQ(
      scalar<std::string>("SELECT approved_by FROM audit_log WHERE action = 'payment.refunded'"),
      mia_);

  auto reuse =
      post("/payments/" + payment + "/refunds", R"({"amountCents":1,"reason":"x"})", token);
  EXPECT_EQ(reuse.status, 403);
}

// A refund stored under the request's key is answered again before any approval: a fresh token
// sent along stays unspent and no second audit row is written.
TEST_F(PaymentRoutes, AReplayedRefundSpendsNoTokenAndWritesNoSecondAuditRow) {
  const std::string payment = pay("o", R"({"method":"card","amountCents":1000})");
  const std::string first = manager_token_for("refund");
  ASSERT_EQ(post("/payments/" + payment + "/refunds", R"({"amountCents":300,"reason":"Cold"})",
                 first, "rk")
                .status,
            201);
  const std::string second = manager_token_for("refund");
  auto replay = post("/payments/" + payment + "/refunds", R"({"amountCents":999,"reason":"Other"})",
                     second, "rk");
  ASSERT_EQ(replay.status, 201) << replay.body;
  EXPECT_EQ(num(json(replay).find("refund")->find("amountCents")), 300);
  EXPECT_EQ(count("SELECT COUNT(*) FROM refund"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'payment.refunded'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NULL"), 1);

  const std::string other = pay("o", R"({"method":"card","amountCents":100})");
  auto elsewhere = post("/payments/" + other + "/refunds", R"({"reason":"x"})", second, "rk");
  EXPECT_EQ(elsewhere.status, 422);
  EXPECT_EQ(error_code(elsewhere), "idempotency_key_reused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NULL"), 1);
}

TEST_F(PaymentRoutes, AVoidSpendsItsTokenOnlyWhenItCommits) {
  exec("UPDATE order_item SET sent_at = 5 WHERE id = 'o-a'");
  const std::string token = manager_token_for("void_items");
  // The setting asks, and the line was sent: the body must say whether it was made.
  auto ask = post("/orders/o/items/o-a/void", R"({"reason":"Dropped"})", token);
  EXPECT_EQ(ask.status, 422);
  pay("o", R"({"method":"cash","amountCents":500})");
  auto below = post("/orders/o/items/o-a/void", R"({"reason":"Dropped","wasMade":true})", token);
  EXPECT_EQ(below.status, 409);
  EXPECT_EQ(error_code(below), "below_paid");
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"), 0);

  auto whole = post("/orders/o/void", R"({"reason":"Walked out","wasMade":false})", token);
  EXPECT_EQ(whole.status, 409);
  EXPECT_EQ(error_code(whole), "order_has_payments");
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"), 0);

  order("q");
  auto voided = post("/orders/q/void", R"({"reason":"Walked out"})", token);
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(json(voided).find("status")->as_string(), "voided");
  EXPECT_EQ(count("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT approved_by FROM audit_log WHERE action = 'order.voided'"),
            mia_);
}

TEST_F(PaymentRoutes, ADiscountNeedsItsPermissionOrAnApproval) {
  auto refused = post("/orders/o/discounts", R"({"kind":"percent","value":1000,"reason":"VIP"})");
  EXPECT_EQ(refused.status, 403);
  const std::string token = manager_token_for("apply_discounts");
  auto done =
      post("/orders/o/discounts", R"({"kind":"percent","value":1000,"reason":"VIP"})", token);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(num(json(done).find("discountCents")), 100);
  EXPECT_EQ(num(json(done).find("totalCents")), 1044);  // 900 + 16 %
}

}  // namespace
}  // namespace kelpo::hub
