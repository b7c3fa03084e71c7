#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/routes/inventory.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

// The stock routes with an owner, a manager and a cashier signed in on the hub's interface.
class InventoryRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_inventory(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    owner_ = sign_in(add_staff("Olga", "owner"));
    manager_ = sign_in(add_staff("Mia", "manager", kManagerPin), kManagerPin);
    cashier_ = sign_in(add_staff("Cal", "cashier"));
  }

  Response send(Method method, const std::string& path, const std::string& session,
                std::optional<std::string> body = std::nullopt, std::string query = {}) {
    return call({.method = method,
                 .path = path,
                 .body = std::move(body),
                 .session = session,
                 .query = std::move(query)});
  }
  Json ok(Method method, const std::string& path, const std::string& body,
          std::uint16_t status = 200) {
    auto r = send(method, path, manager_, body);
    EXPECT_EQ(r.status, status) << path << " " << r.body;
    return json(r);
  }
  std::string ingredient(const std::string& body) {
    return ok(Method::post, "/ingredients", body, 201).find("id")->as_string();
  }
  static std::int64_t num(const Json& record, const char* member) {
    const Json* v = record.find(member);
    if (v == nullptr || !v->is_number()) return -1;
    return v->kind() == Json::Kind::unsigned_integer ? static_cast<std::int64_t>(v->as_unsigned())
                                                     : v->as_signed();
  }
  static std::string details(const Response& r) {
    auto body = json(r);
    auto error = body.find("error");
    auto d = error ? error->find("details") : nullptr;
    return d ? to_compact(*d) : std::string();
  }

  std::string owner_, manager_, cashier_;
};

TEST_F(InventoryRoutes, EveryStockRouteNeedsManageInventory) {
  struct Case {
    Method method;
    const char* path;
    std::optional<std::string> body;
  };
  for (const Case& c : {
           Case{Method::get, "/ingredients", std::nullopt},
           Case{Method::post, "/ingredients", R"({"name":"Salt","baseUnit":"g"})"},
           Case{Method::patch, "/ingredients/x", "{}"},
           Case{Method::delete_, "/ingredients/x", std::nullopt},
           Case{Method::post, "/inventory/purchases", R"({"lines":[]})"},
           Case{Method::post, "/inventory/counts", R"({"lines":[]})"},
           Case{Method::post, "/inventory/waste", R"({"lines":[],"reason":"x"})"},
           Case{Method::get, "/inventory/movements", std::nullopt},
           Case{Method::get, "/ingredient-categories", std::nullopt},
           Case{Method::post, "/ingredient-categories", R"({"name":"Dry"})"},
       }) {
    auto r = send(c.method, c.path, cashier_, c.body);
    EXPECT_EQ(r.status, 403) << c.path;
    EXPECT_EQ(details(r), R"({"permission":"manage_inventory"})") << c.path;
  }
}

TEST_F(InventoryRoutes, CreateAnswersTheOpeningStockAndFieldFailures) {
  auto made = ok(Method::post, "/ingredients",
                 R"({"name":"Flour","baseUnit":"g","initialStockMilli":2500})", 201);
  EXPECT_EQ(num(made, "onHandMilli"), 2500);
  EXPECT_TRUE(made.find("categoryId")->is_null());

  struct Case {
    const char* body;
    int status;
    const char* fields;
  };
  for (const Case& c : {
           Case{R"({"baseUnit":"g"})", 422, nullptr},  // no name: the body's shape
           Case{R"({"name":"   ","baseUnit":"g"})", 422,
                R"({"fields":[{"code":"required","field":"name"}]})"},
           Case{R"({"name":"A","baseUnit":"g","purchaseFactorMilli":0})", 422,
                R"({"fields":[{"code":"required_with_unit","field":"purchaseFactorMilli"},)"
                R"({"code":"out_of_range","field":"purchaseFactorMilli"}]})"},
           // A cost no ingredient may have: bounded so that costing stock cannot overflow.
           Case{R"({"name":"A","baseUnit":"g","costMicrocents":1000000000001})", 422,
                R"({"fields":[{"code":"out_of_range","field":"costMicrocents"}]})"},
           Case{R"({"name":"A","baseUnit":"g","categoryId":"nope"})", 422,
                R"({"fields":[{"code":"unknown","field":"categoryId"}]})"},
       }) {
    auto r = send(Method::post, "/ingredients", manager_, std::string(c.body));
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (c.fields) EXPECT_EQ(details(r), c.fields) << c.body;
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM ingredient"), 1);
}

TEST_F(InventoryRoutes, PatchOfAnUnknownIngredientIsNotFoundBeforeItsRules) {
  auto r = send(Method::patch, "/ingredients/nope", manager_, R"({"name":"   "})");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_code(r), "not_found");
}

// Purchase 2 kg at 2 cents a gram onto nothing, count 1.5 kg, waste 0.5 kg, then the list.
TEST_F(InventoryRoutes, PurchaseCountAndWasteMoveStockThroughTheLedger) {
  const std::string id = ingredient(R"({"name":"Sugar","baseUnit":"g","lowStockMilli":1000000})");
  auto bought = ok(Method::post, "/inventory/purchases",
                   R"({"lines":[{"ingredientId":")" + id +
                       R"(","qtyMilli":2000000,"totalCostCents":400}],"note":"  "})");
  ASSERT_TRUE(bought.is_array());
  EXPECT_EQ(num(bought.as_array()[0], "onHandMilli"), 2'000'000);
  EXPECT_EQ(num(bought.as_array()[0], "costMicrocents"), 200'000);
  auto counted = ok(Method::post, "/inventory/counts",
                    R"({"lines":[{"ingredientId":")" + id + R"(","countedMilli":1500000}]})");
  EXPECT_EQ(num(counted.as_array()[0], "onHandMilli"), 1'500'000);
  auto wasted =
      ok(Method::post, "/inventory/waste",
         R"({"lines":[{"ingredientId":")" + id + R"(","qtyMilli":500000}],"reason":" mice "})");
  EXPECT_EQ(num(wasted.as_array()[0], "onHandMilli"), 1'000'000);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = 'inventory.low_stock'"),
            1);

  auto list = send(Method::get, "/inventory/movements", manager_, std::nullopt,
                   "ingredientId=" + id + "&limit=2");
  ASSERT_EQ(list.status, 200) << list.body;
  auto rows = json(list);
  ASSERT_EQ(rows.as_array().size(), 2u);
  EXPECT_EQ(rows.as_array()[0].find("reason")->as_string(), "waste");
  EXPECT_EQ(rows.as_array()[0].find("note")->as_string(), "mice");
  EXPECT_EQ(rows.as_array()[0].find("staffName")->as_string(), "Mia");
  EXPECT_TRUE(rows.as_array()[1].find("note")->is_null());  // the count had no note

  auto bad = send(Method::get, "/inventory/movements", manager_, std::nullopt, "limit=ten");
  EXPECT_EQ(bad.status, 400);
}

TEST_F(InventoryRoutes, BatchFailuresListEveryField) {
  auto r = send(Method::post, "/inventory/waste", manager_,
                std::string(R"({"lines":[{"ingredientId":"a","qtyMilli":0},)"
                            R"({"ingredientId":"a","qtyMilli":1}],"reason":" "})"));
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(details(r), R"({"fields":[{"code":"duplicate","field":"lines.1.ingredientId"},)"
                        R"({"code":"out_of_range","field":"lines.0.qtyMilli"},)"
                        R"({"code":"required","field":"reason"}]})");
  auto missing = send(Method::post, "/inventory/counts", manager_,
                      std::string(R"({"lines":[{"ingredientId":"nope","countedMilli":1}]})"));
  EXPECT_EQ(missing.status, 404);
}

TEST_F(InventoryRoutes, SettingsReadByAnyoneChangedByTheOwnerOnly) {
  auto read = send(Method::get, "/settings/inventory", cashier_);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body,
            R"({"enabled":true,"deductOn":"sent","stockPolicy":"allow_negative","auto86":true,)"
            R"("voidMadeDefault":"ask","lowStockAlerts":true})");
  EXPECT_EQ(send(Method::patch, "/settings/inventory", manager_, R"({"auto86":false})").status,
            403);
  auto changed = send(Method::patch, "/settings/inventory", owner_, R"({"auto86":false})");
  ASSERT_EQ(changed.status, 200);
  EXPECT_EQ(json(changed).find("auto86")->as_bool(), false);
  EXPECT_EQ(send(Method::patch, "/settings/inventory", owner_, R"({"stockPolicy":"never"})").status,
            422);
}

TEST_F(InventoryRoutes, CategoryRoutesCreateRenameAndArchive) {
  auto made =
      ok(Method::post, "/ingredient-categories", R"({"name":"Dry","color":" #E8452C"})", 201);
  const std::string id = made.find("id")->as_string();
  EXPECT_EQ(made.find("color")->as_string(), "#e8452c");
  EXPECT_TRUE(made.find("stationId")->is_null());
  auto renamed = ok(Method::patch, "/ingredient-categories/" + id, R"({"name":"Pantry"})");
  EXPECT_EQ(renamed.find("name")->as_string(), "Pantry");
  EXPECT_EQ(send(Method::delete_, "/ingredient-categories/" + id, manager_).status, 204);
  auto again = send(Method::delete_, "/ingredient-categories/" + id, manager_);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(json(again).find("error")->find("message")->as_string(), "No such category");
}

}  // namespace
}  // namespace kelpo::hub
