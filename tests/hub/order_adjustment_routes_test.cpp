#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/routes/order_adjustments.hpp"
#include "hub/routes/orders.hpp"
#include "hub/routes/payments.hpp"
#include "hub/staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

// Orders, payments, refunds, voids and discounts through the router on a real store, as a
// register would use them: a waiter (Wen), a cashier (Cal) and a manager (Mia) signed in, an
// open shift, prices without tax, and two products: Taco at 1000 with 16 % tax and Tea at 1000
// untaxed.
class OrderAdjustmentRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_orders(table);
    routes::add_payments(table);
    routes::add_order_adjustments(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en', 0, 1)");
    exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('vat', 'VAT', 1600, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
        "updated_at) VALUES ('taco', 'c', 'Taco', 1000, 'vat', 1, 1), "
        "('tea', 'c', 'Tea', 1000, NULL, 1, 1)");
    wen_ = sign_in(add_staff("Wen", "waiter", "4444"), "4444");
    cal_id_ = add_staff("Cal", "cashier");
    cal_ = sign_in(cal_id_);
    mia_id_ = add_staff("Mia", "manager", kManagerPin);
    mia_ = sign_in(mia_id_, kManagerPin);
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "VALUES ('s1', 1, ?, 0, ?)",
        cal_id_, kT0);
  }

  Response send(Method method, const std::string& path, const std::string& session,
                const std::string& body, std::optional<std::string> override_token = {}) {
    return call({.method = method,
                 .path = path,
                 .body = body,
                 .session = session,
                 .override_token = std::move(override_token)});
  }

  // A takeout order of the lines (product id, quantity) as the cashier opens it; its line ids
  // in order.
  std::vector<std::string> open_order(std::string& order_id,
                                      const std::vector<std::pair<std::string, int>>& lines) {
    std::string body = R"({"type":"takeout","lines":[)";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) body += ",";
      body += R"({"productId":")" + lines[i].first + R"(","quantity":)" +
              std::to_string(lines[i].second) + "}";
    }
    body += "]}";
    auto r = send(Method::post, "/orders", cal_, body);
    EXPECT_EQ(r.status, 201) << r.body;
    const Json order = json(r);
    order_id = order.find("id")->as_string();
    std::vector<std::string> ids;
    for (const Json& item : order.find("items")->as_array()) {
      ids.push_back(item.find("id")->as_string());
    }
    return ids;
  }

  // A PUT of the takeout order with these lines (product id, quantity, item id or "").
  Response replace(const std::string& order_id, const std::string& session,
                   const std::vector<std::tuple<std::string, int, std::string>>& lines) {
    std::string body = R"({"type":"takeout","lines":[)";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& [product, quantity, item] = lines[i];
      if (i > 0) body += ",";
      body += R"({"productId":")" + product + R"(","quantity":)" + std::to_string(quantity);
      if (!item.empty()) body += R"(,"itemId":")" + item + R"(")";
      body += "}";
    }
    body += "]}";
    return send(Method::put, "/orders/" + order_id, session, body);
  }

  std::string manager_token_for(const char* permission) {
    auto r = send(Method::post, "/overrides", cal_,
                  R"({"approverId":")" + mia_id_ + R"(","pin":")" + kManagerPin +
                      R"(","permission":")" + permission + R"("})");
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("overrideToken")->as_string();
  }

  static std::int64_t num(const Json& v, const char* member) {
    const Json* m = v.find(member);
    if (m == nullptr || !m->is_number()) return -1;
    return m->kind() == Json::Kind::unsigned_integer ? static_cast<std::int64_t>(m->as_unsigned())
                                                     : m->as_signed();
  }
  static const Json& item(const Json& order, std::size_t at) {
    return order.find("items")->as_array().at(at);
  }
  static std::string details(const Response& r) {
    const Json body = json(r);
    const Json* d = body.find("error") ? body.find("error")->find("details") : nullptr;
    return d ? to_compact(*d) : std::string();
  }

  std::string wen_, cal_id_, cal_, mia_id_, mia_;
};

// A line paid by item and refunded in full reads as unpaid, but its payment row still names it:
// a replace keeps it as a sent line, and a void may still take it off.
TEST_F(OrderAdjustmentRoutes, ALineWhosePaymentWasRefundedStaysOnTheOrderAsSent) {
  std::string order;
  const auto lines = open_order(order, {{"taco", 1}, {"tea", 1}});
  const std::string taco = lines[0], tea = lines[1];
  auto paid = send(Method::post, "/orders/" + order + "/payments", cal_,
                   R"({"method":"cash","itemIds":[")" + taco + R"("]})");
  ASSERT_EQ(paid.status, 201) << paid.body;
  const Json payment = *json(paid).find("payment");
  EXPECT_EQ(num(payment, "amountCents"), 1160);  // 1000 and its 16 % tax
  auto refunded = send(Method::post, "/payments/" + payment.find("id")->as_string() + "/refunds",
                       mia_, R"({"reason":"Cold"})");
  ASSERT_EQ(refunded.status, 201) << refunded.body;
  EXPECT_EQ(num(*json(refunded).find("order"), "paidCents"), 0);

  // Listed, with its own quantity or another one, it stays as it was.
  for (const int quantity : {1, 3}) {
    auto kept = replace(order, cal_, {{"taco", quantity, taco}, {"tea", 2, tea}});
    ASSERT_EQ(kept.status, 200) << quantity << ": " << kept.body;
    const Json after = json(kept);
    EXPECT_EQ(item(after, 0).find("id")->as_string(), taco);
    EXPECT_EQ(num(item(after, 0), "quantity"), 1);
    EXPECT_EQ(num(item(after, 1), "quantity"), 2);
    EXPECT_EQ(num(after, "totalCents"), 3160);  // 1160 + 2 × 1000
  }
  // Left out, it is a sent line missing from the request.
  auto dropped = replace(order, cal_, {{"tea", 1, tea}});
  EXPECT_EQ(dropped.status, 409) << dropped.body;
  EXPECT_EQ(error_code(dropped), "sent_item_missing");
  EXPECT_EQ(details(dropped), R"({"itemId":")" + taco + R"("})");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE voided_at IS NULL"), 2);

  auto voided = send(Method::post, "/orders/" + order + "/items/" + taco + "/void", mia_,
                     R"({"reason":"Sent back","wasMade":true})");
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(num(json(voided), "totalCents"), 2000);
  auto after_void = replace(order, cal_, {{"tea", 2, tea}});
  EXPECT_EQ(after_void.status, 200) << after_void.body;
}

// A discount approved for one line holds only for that line: a waiter who may only take orders
// cannot grow it by raising the quantity.
TEST_F(OrderAdjustmentRoutes, AnApprovedItemDiscountDoesNotFollowTheLineToAnotherQuantity) {
  std::string order;
  const std::string tea = open_order(order, {{"tea", 1}})[0];
  auto comp =
      send(Method::post, "/orders/" + order + "/discounts", cal_,
           R"({"itemId":")" + tea + R"(","kind":"percent","value":10000,"reason":"Birthday"})",
           manager_token_for("apply_discounts"));
  ASSERT_EQ(comp.status, 200) << comp.body;
  EXPECT_EQ(num(json(comp), "totalCents"), 0);

  // The same line written again keeps its comp.
  auto same = replace(order, wen_, {{"tea", 1, tea}});
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(num(json(same), "totalCents"), 0);

  auto fifty = replace(order, wen_, {{"tea", 50, tea}});
  ASSERT_EQ(fifty.status, 200) << fifty.body;
  const Json raised = json(fifty);
  EXPECT_EQ(num(raised, "subtotalCents"), 50'000);
  EXPECT_EQ(num(raised, "discountCents"), 0);
  EXPECT_EQ(num(raised, "totalCents"), 50'000);
  EXPECT_TRUE(item(raised, 0).find("discount")->is_null());

  // A fixed amount off cannot grow with the quantity, so it stays while the quantity grows.
  auto off = send(Method::post, "/orders/" + order + "/discounts", mia_,
                  R"({"itemId":")" + tea + R"(","kind":"fixed","value":300,"reason":"Regular"})");
  ASSERT_EQ(off.status, 200) << off.body;
  auto more = replace(order, wen_, {{"tea", 60, tea}});
  ASSERT_EQ(more.status, 200) << more.body;
  EXPECT_EQ(num(json(more), "totalCents"), 59'700);  // 60 × 1000 − 300
  auto fewer = replace(order, wen_, {{"tea", 1, tea}});
  ASSERT_EQ(fewer.status, 200) << fewer.body;
  EXPECT_EQ(num(json(fewer), "totalCents"), 1000);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = 'order.discount'"),
            2);
}

// A cashier holds none of `refund`, `apply_discounts` and `void_items`. Each route answers in its
// own order of checks, and the same way whether an `X-Override-Token` comes along or not.
TEST_F(OrderAdjustmentRoutes, OverridableRoutesRefuseInTheirOwnOrderWithOrWithoutAToken) {
  std::string order;
  const auto lines = open_order(order, {{"taco", 1}, {"tea", 1}});
  auto paid = send(Method::post, "/orders/" + order + "/payments", cal_,
                   R"({"method":"card","itemIds":[")" + lines[0] + R"("]})");
  ASSERT_EQ(paid.status, 201) << paid.body;
  const std::string payment = json(paid).find("payment")->find("id")->as_string();
  std::string closed;
  open_order(closed, {{"tea", 1}});
  exec("UPDATE orders SET status = 'paid' WHERE id = ?", closed);

  struct Case {
    const char* what;
    std::string path;
    std::string body;
    bool shift_open;
    int status;
    const char* code;
  };
  const std::string discounts = "/orders/" + order + "/discounts";
  const std::string void_taco = "/orders/" + order + "/items/" + lines[0] + "/void";
  const std::vector<Case> cases{
      {"a discount body out of range", discounts,
       R"({"kind":"percent","value":10001,"reason":"x"})", true, 422, "validation_failed"},
      {"a discount of no order", "/orders/nope/discounts",
       R"({"kind":"percent","value":1000,"reason":"x"})", true, 403, "forbidden"},
      {"a refund with a blank reason", "/payments/" + payment + "/refunds", R"({"reason":" "})",
       false, 422, "validation_failed"},
      {"a refund without a shift", "/payments/" + payment + "/refunds", R"({"reason":"Cold"})",
       false, 409, "no_open_shift"},
      {"a refund of no payment", "/payments/nope/refunds", R"({"reason":"Cold"})", true, 403,
       "forbidden"},
      {"an item void of no order", "/orders/nope/items/x/void", R"({"reason":"x"})", true, 404,
       "not_found"},
      {"an item void of a closed order", "/orders/" + closed + "/items/x/void", R"({"reason":"x"})",
       true, 409, "order_not_open"},
      {"an item void of no such line", "/orders/" + order + "/items/nope/void", R"({"reason":"x"})",
       true, 422, "validation_failed"},
      {"an item void of a paid line", void_taco, R"({"reason":"x","wasMade":false})", true, 403,
       "forbidden"},
      {"an order void of no order", "/orders/nope/void", R"({"reason":"x"})", true, 404,
       "not_found"},
      {"an order void of a closed order", "/orders/" + closed + "/void", R"({"reason":"x"})", true,
       403, "forbidden"},
  };
  for (const auto& c : cases) {
    exec(c.shift_open ? "UPDATE shift SET closed_at = NULL" : "UPDATE shift SET closed_at = 5");
    for (const std::optional<std::string> token :
         {std::optional<std::string>(), std::optional<std::string>("not-a-token")}) {
      const auto r = send(Method::post, c.path, cal_, c.body, token);
      EXPECT_EQ(r.status, c.status) << c.what << (token ? " (token)" : "") << ": " << r.body;
      EXPECT_EQ(error_code(r), c.code) << c.what << (token ? " (token)" : "");
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM refund"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE voided_at IS NOT NULL"), 0);
}

// The void of a paid line names the line as the payment route does, and so does the audit row
// of a void.
TEST_F(OrderAdjustmentRoutes, AVoidNamesItsLineAsItemId) {
  std::string order;
  const auto lines = open_order(order, {{"taco", 1}, {"tea", 1}});
  ASSERT_EQ(send(Method::post, "/orders/" + order + "/payments", cal_,
                 R"({"method":"card","itemIds":[")" + lines[0] + R"("]})")
                .status,
            201);
  auto paid = send(Method::post, "/orders/" + order + "/items/" + lines[0] + "/void", mia_,
                   R"({"reason":"x","wasMade":false})");
  EXPECT_EQ(paid.status, 409);
  EXPECT_EQ(paid.body, R"({"error":{"code":"item_already_paid","details":{"itemId":")" + lines[0] +
                           R"("},"message":"That item was paid; refund the payment instead"}})");
  auto voided = send(Method::post, "/orders/" + order + "/items/" + lines[1] + "/void", mia_,
                     R"({"reason":" Spilled ","wasMade":false})");
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = 'order.item_voided'"),
            R"({"itemId":")" + lines[1] + R"(","name":"Tea","reason":"Spilled","wasMade":false})");
}

}  // namespace
}  // namespace kelpo::hub
