#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "hub/routes/floor.hpp"
#include "hub/routes/kitchen.hpp"
#include "hub/routes/stations.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

class KitchenFloorRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_stations(table);
    routes::add_floor(table);
    routes::add_kitchen(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) "
        "VALUES ('general', 'General', 1, 1, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p', 'c', 'Dish', 100, 1, 1)");
    exec(
        "INSERT INTO orders (id, number, type, status, created_at, updated_at) "
        "VALUES ('o1', '5', 'takeout', 'open', 1, 1)");
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, sent_at, station_id, kitchen_status) "
        "VALUES ('i1', 'o1', 'p', 'Dish', 1, 100, 100, 0, ?, 'general', 'new')",
        kT0 - 1000);
  }

  Response set_status(const std::string& body, std::optional<std::string> session,
                      std::optional<std::string> device = std::nullopt,
                      std::optional<std::string> kind = std::nullopt) {
    return call({.method = Method::post,
                 .path = "/kitchen/items",
                 .body = body,
                 .session = std::move(session),
                 .device = std::move(device),
                 .kind = std::move(kind)});
  }
};

// A station screen needs nobody signed in (its session header is not even read); anyone else
// needs `use_kitchen`, which a waiter holds only while assigned to a work area. The guard runs
// before the body is read.
TEST_F(KitchenFloorRoutes, KitchenAccess) {
  const std::string waiter = add_staff("Wes", "waiter");
  const std::string cook = add_staff("Cy", "kitchen");
  const std::string waiter_token = sign_in(waiter, kPin, "dev-1");
  const std::string cook_token = sign_in(cook, kPin, "dev-1");

  struct Case {
    const char* name;
    std::optional<std::string> session;
    std::optional<std::string> kind;
    std::string body;
    int status;
    std::string code;
  };
  const std::string good = R"({"itemIds":["i1"],"status":"preparing"})";
  const std::vector<Case> cases{
      {"screen, no session", std::nullopt, "kds", good, 204, ""},
      {"screen, bad session", "not-a-token", "kds", good, 204, ""},
      {"register, no session, bad body", std::nullopt, std::nullopt, "{", 401,
       "staff_session_required"},
      {"waiter without a work area, bad body", waiter_token, std::nullopt, "{", 403, "forbidden"},
      {"cook, bad body", cook_token, std::nullopt, "{", 400, "invalid_json"},
      {"cook, unsent item", cook_token, std::nullopt, R"({"itemIds":["nope"],"status":"ready"})",
       422, "validation_failed"},
      {"cook", cook_token, std::nullopt, R"({"itemIds":["i1","i1"],"status":"ready"})", 204, ""},
  };
  for (const auto& c : cases) {
    auto r = set_status(c.body, c.session, "dev-1", c.kind);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.name;
  }
  // The waiter passes once assigned to a work area.
  exec("UPDATE staff SET station_id = 'general' WHERE id = ?", waiter);
  EXPECT_EQ(call({.path = "/kitchen", .session = waiter_token, .device = "dev-1"}).status, 200);

  // The screen's change carries its device and no staff member; the cook's carries both.
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(COALESCE(staff_id, '-') || '/' || "
                                "COALESCE(device_id, '-'), ' ') FROM event WHERE type = "
                                "'kitchen.item_status'"),
            "-/dev-1 -/dev-1 " + cook + "/dev-1");
}

TEST_F(KitchenFloorRoutes, BoardReadsOneStationOrAll) {
  auto all = call({.path = "/kitchen", .device = "kds-1", .kind = "kds"});
  ASSERT_EQ(all.status, 200) << all.body;
  const Json board = json(all);
  ASSERT_EQ(board.find("active")->as_array().size(), 1u);
  const Json& ticket = board.find("active")->as_array()[0];
  EXPECT_EQ(ticket.find("key")->as_string(), "o1:general:" + std::to_string(kT0 - 1000));
  EXPECT_TRUE(ticket.find("tableName")->is_null());
  // Written in the record's declared order.
  EXPECT_NE(all.body.find(R"("items":[{"id":"i1","name":"Dish","quantity":1,"modifiers":[],)"
                          R"("ingredients":[],"notes":null,"status":"new","voided":false}])"),
            std::string::npos)
      << all.body;

  auto other =
      call({.path = "/kitchen", .device = "kds-1", .query = "stationId=bar", .kind = "kds"});
  ASSERT_EQ(other.status, 200);
  EXPECT_EQ(other.body, R"({"active":[],"done":[]})");
  EXPECT_EQ(call({.path = "/kitchen",
                  .device = "kds-1",
                  .query = "stationId=a&stationId=b",
                  .kind = "kds"})
                .status,
            400);
}

TEST_F(KitchenFloorRoutes, StationsListForScreensAndManagersManage) {
  EXPECT_EQ(call({.path = "/stations", .device = "kds-1", .kind = "kds"}).status, 200);
  EXPECT_EQ(error_code(call({.path = "/stations", .device = "reg-1"})), "staff_session_required");

  const std::string cashier = sign_in(add_staff("Cal", "cashier"));
  const std::string manager = sign_in(add_staff("Mia", "manager", kManagerPin), kManagerPin);
  auto refused = call({.method = Method::post,
                       .path = "/stations",
                       .body = R"({"name":"Bar"})",
                       .session = cashier});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(core::json::to_compact(*json(refused).find("error")->find("details")),
            R"({"permission":"manage_menu"})");

  auto created = call({.method = Method::post,
                       .path = "/stations",
                       .body = R"({"name":"  Bar  ","printerIds":["nope"]})",
                       .session = manager});
  EXPECT_EQ(created.status, 422);
  EXPECT_EQ(error_code(created), "validation_failed");
  created = call({.method = Method::post,
                  .path = "/stations",
                  .body = R"({"name":"  Bar  "})",
                  .session = manager});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = json(created).find("id")->as_string();
  EXPECT_EQ(created.body, R"({"id":")" + id +
                              R"(","name":"Bar","sort":1,"isFallback":false,"isOpen":true,)"
                              R"("whenClosed":"reroute","printerIds":[],"warnMinutes":8,)"
                              R"("lateMinutes":15})");
  auto closed =
      call({.method = Method::post, .path = "/stations/general/close", .session = manager});
  EXPECT_EQ(closed.status, 409);
  EXPECT_EQ(error_code(closed), "fallback_station");
  auto missing = call({.method = Method::delete_, .path = "/stations/nope", .session = manager});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(json(missing).find("error")->find("message")->as_string(), "No such work area");
}

TEST_F(KitchenFloorRoutes, FloorJoinAndSplitThroughTheRoutes) {
  const std::string manager = sign_in(add_staff("Mia", "manager", kManagerPin), kManagerPin);
  const std::string cook = sign_in(add_staff("Cy", "kitchen"));
  auto area = call({.method = Method::post,
                    .path = "/areas",
                    .body = R"({"name":" Main "})",
                    .session = manager});
  ASSERT_EQ(area.status, 201) << area.body;
  const std::string area_id = json(area).find("id")->as_string();
  std::vector<std::string> tables;
  for (const char* name : {"T1", "T2"}) {
    auto t = call({.method = Method::post,
                   .path = "/tables",
                   .body = R"({"areaId":")" + area_id + R"(","name":")" + name + "\"}",
                   .session = manager});
    ASSERT_EQ(t.status, 201) << t.body;
    tables.push_back(json(t).find("id")->as_string());
  }
  exec("UPDATE orders SET type = 'dine_in', table_id = ? WHERE id = 'o1'", tables[1]);

  const std::string join_body = R"({"tableId":")" + tables[1] + "\"}";
  auto kitchen_join = call({.method = Method::post,
                            .path = "/tables/" + tables[0] + "/join",
                            .body = join_body,
                            .session = cook});
  EXPECT_EQ(kitchen_join.status, 403);
  auto self = call({.method = Method::post,
                    .path = "/tables/" + tables[1] + "/join",
                    .body = join_body,
                    .session = manager});
  EXPECT_EQ(self.status, 422);
  auto joined = call({.method = Method::post,
                      .path = "/tables/" + tables[0] + "/join",
                      .body = join_body,
                      .session = manager});
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(json(joined).find("openOrderId")->as_string(), "o1");

  auto floor = call({.path = "/floor", .session = manager});
  ASSERT_EQ(floor.status, 200);
  EXPECT_EQ(json(floor).find("tables")->as_array()[1].find("joinedTo")->as_string(), tables[0]);
  EXPECT_EQ(
      call({.method = Method::post, .path = "/tables/" + tables[1] + "/split", .session = manager})
          .status,
      204);
  auto again =
      call({.method = Method::post, .path = "/tables/" + tables[1] + "/split", .session = manager});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(error_code(again), "table_not_joined");
  EXPECT_EQ(error_code(call(
                {.method = Method::delete_, .path = "/tables/" + tables[0], .session = manager})),
            "table_in_use");
}

}  // namespace
}  // namespace kelpo::hub
