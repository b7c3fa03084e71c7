#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hub/routes/online_orders.hpp"
#include "hub/staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

constexpr std::int64_t kDay = 86'400'000;

class OnlineOrderRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_online_orders(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    cashier_ = sign_in(add_staff("Cas", "cashier"));
  }

  void insert(const std::string& id, const std::string& status, std::int64_t received_at) {
    exec(
        "INSERT INTO plugin_kelpo_online_order (id, number, status, customer_name,"
        " customer_phone, customer_email, lines, total_cents, placed_at, received_at,"
        " updated_at) VALUES (?, 12, ?, 'Ana', '555', '', "
        "'[{\"productId\":\"p1\",\"quantity\":1,\"sizeId\":null,\"options\":null,"
        "\"ingredients\":[],\"notes\":null,\"name\":\"Soup\"}]', 900, ?, ?, ?)",
        id, status, received_at - 5, received_at, received_at);
  }

  Response reject(const std::string& id, const std::string& body,
                  std::optional<std::string> session = std::nullopt) {
    return call({.method = Method::post,
                 .path = "/online-orders/" + id + "/reject",
                 .body = body,
                 .session = session ? session : cashier_});
  }

  std::string cashier_;
};

// A total that differs from the guest's answers both totals and changes nothing; `force`
// accepts at the register's prices; the second answer finds it accepted.
TEST_F(OnlineOrderRoutes, AcceptRefusesAChangedPriceUntilForcedThenOnlyOnce) {
  exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000', 1)");
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)"
      " VALUES ('p1', 'c', 'Soup', 950, 1, 1)");
  insert("o1", "pending", kT0 - 1000);
  const auto accept = [&](const std::string& body) {
    return call({.method = Method::post,
                 .path = "/online-orders/o1/accept",
                 .body = body,
                 .session = cashier_});
  };

  auto r = accept("{}");
  ASSERT_EQ(r.status, 409) << r.body;
  auto error = *json(r).find("error");
  EXPECT_EQ(error.find("code")->as_string(), "online_order_price_changed");
  EXPECT_EQ(error.find("message")->as_string(),
            "The menu changed: the register's total differs from the guest's");
  EXPECT_EQ(error.find("details")->find("onlineCents")->as_unsigned(), 900u);
  EXPECT_EQ(error.find("details")->find("registerCents")->as_unsigned(), 950u);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 0);

  r = accept(R"({"force":true,"readyAt":null})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto answer = json(r);
  EXPECT_EQ(answer.find("status")->as_string(), "accepted");
  EXPECT_EQ(answer.find("totalCents")->as_unsigned(), 900u);
  EXPECT_EQ(scalar<std::string>("SELECT id || ' ' || total_cents || ' ' || channel FROM orders"),
            answer.find("orderId")->as_string() + " 950 kelpo_online");

  r = accept(R"({"force":true})");
  ASSERT_EQ(r.status, 409) << r.body;
  error = *json(r).find("error");
  EXPECT_EQ(error.find("code")->as_string(), "online_order_answered");
  EXPECT_EQ(error.find("details")->find("status")->as_string(), "accepted");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 1);

  r = call({.method = Method::post,
            .path = "/online-orders/missing/accept",
            .body = "{}",
            .session = cashier_});
  EXPECT_EQ(r.status, 404);
}

// The whole answer of the screen: the plugin's switch, then the pre-orders with every member
// written (null where empty), `customer.address` always null.
TEST_F(OnlineOrderRoutes, ListsThePreOrdersAndWhetherThePluginIsOn) {
  insert("p1", "pending", kT0 - 7 * kDay);
  insert("a1", "accepted", kT0 - kDay - 1);  // received before the cutoff: gone
  auto r = call({.path = "/online-orders", .session = cashier_});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string p1 =
      R"({"id":"p1","number":12,"status":"pending",)"
      R"("customer":{"name":"Ana","phone":"555","address":null},"customerEmail":"",)"
      R"("pickupAt":null,"notes":null,"lines":[{"productId":"p1","quantity":1,"sizeId":null,)"
      R"("options":null,"ingredients":[],"notes":null,"name":"Soup"}],"totalCents":900,)"
      R"("orderId":null,"readyAt":null,"rejectReason":null,"placedAt":)" +
      std::to_string(kT0 - 7 * kDay - 5) + R"(,"receivedAt":)" + std::to_string(kT0 - 7 * kDay) +
      "}";
  EXPECT_EQ(r.body, R"({"enabled":false,"orders":[)" + p1 + "]}");

  exec(
      "INSERT INTO plugin (id, enabled, installed_at, updated_at) VALUES ('kelpo_online', 1, 1, "
      "1)");
  r = call({.path = "/online-orders", .session = cashier_});
  EXPECT_EQ(r.body.rfind(R"({"enabled":true,)", 0), 0u) << r.body;
}

TEST_F(OnlineOrderRoutes, ListNeedsASessionAllowedToTakeOrders) {
  const std::string cook = sign_in(add_staff("Cy", "kitchen", "7777"), "7777");
  EXPECT_EQ(call({.path = "/online-orders"}).status, 401);
  auto r = call({.path = "/online-orders", .session = cook});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(json(r).find("error")->find("details")->find("permission")->as_string(), "take_orders");
}

TEST_F(OnlineOrderRoutes, RejectTrimsTheReasonAndAnswersThePreOrder) {
  insert("o1", "pending", kT0 - 1000);
  auto r = reject("o1", R"({"reason":"  Out of  soup \n"})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto answer = json(r);
  EXPECT_EQ(answer.find("status")->as_string(), "rejected");
  EXPECT_EQ(answer.find("rejectReason")->as_string(), "Out of  soup");
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'online_order.updated'"),
            R"({"id":"o1","reason":"Out of  soup","status":"rejected"})");

  // Rejected is final: a second answer is told what became of it.
  r = reject("o1", R"({"reason":"again"})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(error_code(r), "online_order_answered");
  EXPECT_EQ(json(r).find("error")->find("details")->find("status")->as_string(), "rejected");
}

// The reason is checked before the database is touched, so even a missing pre-order answers 422
// for a blank reason; a reason of 200 characters of a multi-byte script passes.
TEST_F(OnlineOrderRoutes, RejectRefusals) {
  insert("o1", "pending", kT0);
  insert("c1", "cancelled", kT0);
  std::string long_ok;
  for (int i = 0; i < 200; ++i) long_ok += "\xc3\xa9";  // é
  const struct {
    const char* name;
    std::string id;
    std::string body;
    int status;
    const char* code;
  } cases[] = {
      {"blank, missing order", "nope", R"({"reason":"   "})", 422, "validation_failed"},
      {"201 characters", "o1", R"({"reason":")" + std::string(201, 'x') + R"("})", 422,
       "validation_failed"},
      {"no reason", "o1", "{}", 422, "invalid_body"},
      {"missing order", "nope", R"({"reason":"x"})", 404, "not_found"},
      {"cancelled", "c1", R"({"reason":"x"})", 409, "online_order_answered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = reject(c.id, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_code(r), c.code);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type LIKE 'online_order.%'"), 0);
  EXPECT_EQ(reject("o1", R"({"reason":")" + long_ok + R"("})").status, 200);
}

}  // namespace
}  // namespace kelpo::hub
