#include <gtest/gtest.h>

#include <string>

#include "hub/routes/reports.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

// The stock, usage and food-cost reports through the router, read by a manager.
class InventoryReportRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_reports(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    manager_ = sign_in(add_staff("Mia", "manager", kManagerPin), kManagerPin);
    cashier_ = sign_in(add_staff("Cal", "cashier"));
    exec(
        "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, low_stock_milli, "
        "cost_microcents, created_at, updated_at) VALUES "
        "('milk', 'Milk', 'ml', 2500000, NULL, 1200000, 1, 1)");
    exec(
        "INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, created_at) "
        "VALUES ('m1', 'milk', 3000000, 'purchase', 100), ('m2', 'milk', -500000, 'waste', 200)");
  }

  Response get(const std::string& path, const std::string& session, std::string query = {}) {
    return call({.path = path, .session = session, .query = std::move(query)});
  }

  std::string manager_, cashier_;
};

TEST_F(InventoryReportRoutes, AnswersOfAManager) {
  struct Case {
    const char* path;
    const char* query;
    const char* body;
  };
  for (const Case& c : {
           Case{"/reports/inventory/stock", "",
                R"({"lines":[{"ingredientId":"milk","name":"Milk","category":null,)"
                R"("baseUnit":"ml","onHandMilli":2500000,"valueCents":3000,"isLow":false}],)"
                R"("totalValueCents":3000})"},
           // The purchase before the period is its opening; the waste falls inside.
           Case{"/reports/inventory/usage", "from=150&to=300",
                R"({"from":150,"to":300,"lines":[{"ingredientId":"milk","name":"Milk",)"
                R"("baseUnit":"ml","openingMilli":3000000,"purchasedMilli":0,"soldMilli":0,)"
                R"("voidReturnedMilli":0,"wasteMilli":-500000,"varianceMilli":0,)"
                R"("closingMilli":2500000,"varianceCents":0}],"totalVarianceCents":0})"},
           Case{"/reports/food-cost", "", "[]"},
       }) {
    auto r = get(c.path, manager_, c.query);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(InventoryReportRoutes, RefusalsInTheirOrder) {
  struct Case {
    const char* what;
    const char* path;
    const char* query;
    std::string* session;
    int status;
  };
  std::string none;
  for (const Case& c : {
           Case{"stock for a cashier", "/reports/inventory/stock", "", &cashier_, 403},
           Case{"food cost for a cashier", "/reports/food-cost", "", &cashier_, 403},
           Case{"usage for a cashier", "/reports/inventory/usage", "from=1&to=2", &cashier_, 403},
           Case{"usage without `to`", "/reports/inventory/usage", "from=1", &manager_, 400},
           Case{"usage of an empty period", "/reports/inventory/usage", "from=5&to=5", &manager_,
                422},
           Case{"usage of a reversed period", "/reports/inventory/usage", "from=6&to=5", &manager_,
                422},
           Case{"stock without a session", "/reports/inventory/stock", "", &none, 401},
       }) {
    auto r = c.session->empty() ? call({.path = c.path, .query = c.query})
                                : get(c.path, *c.session, c.query);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    if (c.status == 403) {
      EXPECT_EQ(json(r).find("error")->find("details")->find("permission")->as_string(),
                "view_reports")
          << c.what;
    }
    if (c.status == 422) {
      const core::json::Json body = json(r);
      const auto& field = body.find("error")->find("details")->find("fields")->as_array()[0];
      EXPECT_EQ(field.find("field")->as_string(), "to") << c.what;
      EXPECT_EQ(field.find("code")->as_string(), "before_from") << c.what;
    }
    if (c.status == 400) {
      EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string")) << r.body;
    }
  }
}

}  // namespace
}  // namespace kelpo::hub
