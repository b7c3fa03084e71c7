#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "hub/routes/payments.hpp"
#include "hub/routes/shifts.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

constexpr std::int64_t kMinute = 60'000;

std::int64_t num(const Json* j) {
  if (j == nullptr) return -999'999;
  return j->kind() == Json::Kind::signed_integer ? j->as_signed()
                                                 : static_cast<std::int64_t>(j->as_unsigned());
}

// Two shifts in a row through the shift and payment routes: a manager (Mia) takes a cash
// payment of 11.60 for a takeout order in shift 1 and closes it, then gives 4.00 of it back in
// shift 2. Money counts in the shift in which it changed hands.
class ShiftRefundRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_shifts(table);
    routes::add_payments(table);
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
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents, "
        "created_at, updated_at) VALUES ('o', '1', 'takeout', 'open', 1000, 160, 1160, 1, 1)");
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, sort) "
        "VALUES ('o-a', 'o', 'p1', 'Taco', 1, 1000, 1000, 160, 'vat', 1600, 0)");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    session_ = sign_in(mia_, kManagerPin);
  }

  Json post(const std::string& path, const std::string& body, int status) {
    clock_.advance(kMinute);
    auto r = call({.method = Method::post, .path = path, .body = body, .session = session_});
    EXPECT_EQ(r.status, status) << path << ": " << r.body;
    return json(r);
  }
  Json report(const std::string& shift) {
    auto r = call({.path = "/shifts/" + shift + "/report", .session = session_});
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r);
  }
  // The report's figures: all of it but the moment it was put together.
  static std::string figures(Json report) {
    report["generatedAt"] = 0;
    return core::json::to_compact(report);
  }

  std::string mia_, session_;
};

TEST_F(ShiftRefundRoutes, ARefundCountsInTheShiftThatGaveItAndAClosedZNeverChanges) {
  const std::string first =
      post("/shifts", R"({"openingFloatCents":10000})", 201).find("id")->as_string();
  const std::string payment =
      post("/orders/o/payments", R"({"method":"cash","amountCents":1160})", 201)
          .find("payment")
          ->find("id")
          ->as_string();
  post("/shifts/" + first + "/close", R"({"countedCashCents":11160})", 200);
  const Json z1 = report(first);
  ASSERT_EQ(z1.find("kind")->as_string(), "Z");
  // 100.00 float + 11.60 cash sales, nothing given back.
  EXPECT_EQ(num(z1.find("drawer")->find("cashSalesCents")), 1160);
  EXPECT_EQ(num(z1.find("drawer")->find("cashRefundsCents")), 0);
  EXPECT_EQ(num(z1.find("drawer")->find("expectedCents")), 11160);

  const std::string second =
      post("/shifts", R"({"openingFloatCents":5000})", 201).find("id")->as_string();
  const Json refunded =
      post("/payments/" + payment + "/refunds", R"({"amountCents":400,"reason":"Cold"})", 201);
  EXPECT_EQ(scalar<std::string>("SELECT shift_id FROM refund"), second);
  EXPECT_EQ(num(refunded.find("order")->find("refundedCents")), 400);

  // Shift 2 took no payment and closed no order; it gave 4.00 back in cash:
  // 50.00 float - 4.00 = 46.00 expected.
  struct Figure {
    const char* what;
    std::int64_t value;
  };
  const auto check = [](const Json& r, const char* kind) {
    ASSERT_EQ(r.find("kind")->as_string(), kind);
    const Json& cash = r.find("methods")->as_array().at(0);
    ASSERT_EQ(cash.find("method")->as_string(), "cash");
    const Figure actual[] = {
        {"sales.orders", num(r.find("sales")->find("orders"))},
        {"cash.count", num(cash.find("count"))},
        {"cash.amountCents", num(cash.find("amountCents"))},
        {"cash.refundedCents", num(cash.find("refundedCents"))},
        {"drawer.cashSalesCents", num(r.find("drawer")->find("cashSalesCents"))},
        {"drawer.cashRefundsCents", num(r.find("drawer")->find("cashRefundsCents"))},
        {"drawer.expectedCents", num(r.find("drawer")->find("expectedCents"))},
    };
    const std::int64_t hand[] = {0, 0, 0, 400, 0, 400, 4600};
    for (std::size_t i = 0; i < std::size(hand); ++i) {
      EXPECT_EQ(actual[i].value, hand[i]) << kind << " " << actual[i].what;
    }
  };
  check(report(second), "X");
  const Json closed = post("/shifts/" + second + "/close", R"({"countedCashCents":4600})", 200);
  check(closed, "Z");
  EXPECT_EQ(num(closed.find("drawer")->find("overShortCents")), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT expected_cash_cents FROM shift WHERE id = ?", second),
            4600);

  EXPECT_EQ(figures(report(first)), figures(z1)) << "shift 1's Z report changed";
}

}  // namespace
}  // namespace kelpo::hub
