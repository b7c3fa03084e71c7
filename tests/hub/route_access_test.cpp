#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "hub/api/auth.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/openapi/document.hpp"
#include "hub/routes/route_table.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

// The routes station screens and table tablets may call, and nothing else of them.
TEST(RouteAccess, ScreensAndTabletsReachExactlyTheirRoutes) {
  struct Row {
    DeviceKind kind;
    Method method;
    std::string path;
  };
  const std::vector<Row> allowed = {
      {kKds, Method::get, "/setup"},
      {kKds, Method::get, "/menu"},
      {kKds, Method::get, "/devices/me"},
      {kKds, Method::get, "/stations"},
      {kKds, Method::get, "/kitchen"},
      {kKds, Method::post, "/kitchen/items"},
      {kTable, Method::get, "/setup"},
      {kTable, Method::get, "/menu"},
      {kTable, Method::get, "/products/{id}/photo"},
      {kTable, Method::get, "/devices/me"},
      {kTable, Method::patch, "/devices/me"},
      {kTable, Method::get, "/devices/me/order"},
      {kTable, Method::post, "/devices/me/manager-pin"},
      {kTable, Method::post, "/devices/me/unpair"},
      {kTable, Method::post, "/service-requests"},
  };
  const auto table = routes::route_table();
  int checked = 0;
  for (const Route& route : table->routes()) {
    if (!route.access.device) {
      EXPECT_EQ(route.access.kinds, KindSet{}) << route.path;
      continue;
    }
    KindSet expected{kRegister, kMobile};
    for (const Row& row : allowed) {
      if (row.method == route.method && row.path == route.path) expected.add(row.kind);
    }
    if (!(expected == KindSet{kRegister, kMobile})) ++checked;
    EXPECT_EQ(route.access.kinds, expected) << method_text(route.method) << " " << route.path;
  }
  EXPECT_GE(checked, 1);  // GET /setup exists already
}

TEST(RouteAccess, DeclarationsThatCannotBeEnforcedAreRefused) {
  const std::vector<Access> broken = {
      device_only().overridable(),  // nothing to stand in for
      Access{.staff = StaffNeed::none, .permission = core::Permission::open_drawer},
      Access{.staff = StaffNeed::screen_or_staff, .permission = core::Permission::open_drawer},
      Access{.device = false},  // public yet asks for staff
      public_route().also(kKds),
  };
  for (const Access& access : broken) {
    RouteTable table;
    EXPECT_THROW(table.add(Route{.path = "/x", .access = access}), std::logic_error);
  }
  RouteTable table;
  EXPECT_NO_THROW(
      table.add(Route{.path = "/x", .access = staff(core::Permission::open_drawer).overridable()}));
}

TEST(RouteAccess, TheDocumentsSecurityFollowsTheAccess) {
  struct Case {
    Access access;
    const char* security;  // compact JSON, or null for none
  };
  const std::vector<Case> cases = {
      {public_route(), nullptr},
      {device_only(), R"([{"device_token":[]}])"},
      {screen_or_staff(), R"([{"device_token":[]},{"device_token":[],"staff_session":[]}])"},
      {staff(), R"([{"device_token":[],"staff_session":[]}])"},
      {staff(core::Permission::manage_staff), R"([{"device_token":[],"staff_session":[]}])"},
      {staff_header(), R"([{"device_token":[],"staff_session":[]}])"},
  };
  for (const Case& c : cases) {
    const std::vector<Route> routes{Route{.method = Method::get,
                                          .path = "/x",
                                          .access = c.access,
                                          .operation = openapi::Operation{.id = "x", .tag = "t"}}};
    const auto doc = openapi::document(routes);
    const auto* security = doc.find("paths")->find("/x")->find("get")->find("security");
    if (c.security == nullptr) {
      EXPECT_EQ(security, nullptr);
    } else {
      ASSERT_NE(security, nullptr) << c.security;
      EXPECT_EQ(core::json::to_compact(*security), c.security);
    }
  }
}

TEST(RouteWithoutStore, AnswersFiveHundredBeforeItsHandler) {
  int runs = 0;
  auto table = std::make_shared<RouteTable>();
  table->add(Route{.path = "/x", .access = device_only(), .handler = [&](Context&) -> Result {
                     ++runs;
                     return Response::empty(204);
                   }});
  const Router router(table, {});
  Request r;
  r.path = "/api/v1/x";
  const auto res = router.handle(r);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body,
            R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})");
  EXPECT_EQ(runs, 0);
}

struct Thing {
  std::string name;
};
constexpr auto describe(core::json::For<Thing>) {
  return core::json::record<Thing>("Thing", core::json::field("name", &Thing::name));
}

// Two test routes behind the real device and idempotency layers: a create that needs
// `manage_staff` and reads a body, and a menu that screens read without a session.
class RouteFrame : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    table.add(Route{.method = Method::post,
                    .path = "/test/things",
                    .access = staff(core::Permission::manage_staff),
                    .handler = [](Context& ctx, Thing body) -> Result {
                      return Response::text(201, ctx.staff().staff.name + " made " + body.name);
                    }});
    table.add(Route{.method = Method::get,
                    .path = "/test/menu",
                    .access = screen_or_staff().also(kKds, kTable),
                    .handler = [](Context& ctx) -> Result {
                      const auto* who = ctx.staff_if_any();
                      return Response::text(200, who ? who->staff.name : "a screen");
                    }});
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    manager_ = add_staff("Mia", "manager");
    cashier_ = add_staff("Cal", "cashier");
    manager_session_ = sign_in(manager_);
    cashier_session_ = sign_in(cashier_);
    state_->local_token = std::string(64, 'a');
    layered_ =
        std::make_unique<Router>(table_, std::vector<HeadCheck>{auth::require_device(state_)},
                                 std::vector<Layer>{idempotency::layer(state_)}, state_);
  }

  std::string manager_, cashier_, manager_session_, cashier_session_;
  std::unique_ptr<Router> layered_;
};

TEST_F(RouteFrame, ChecksRunInOrderDeviceKeySessionBodyPermissionHandler) {
  struct Case {
    bool token;
    std::optional<std::string> key;
    std::optional<std::string> session;
    std::optional<std::string> type;
    std::string body;
    int status;
    std::string code_or_body;
  };
  const std::string m = manager_session_, c = cashier_session_, j = "application/json";
  const std::vector<Case> cases = {
      {false, "k1", m, j, R"({"name":"a"})", 401, "unauthorized"},
      {true, std::nullopt, std::nullopt, "text/plain", "{", 400, "missing_idempotency_key"},
      {true, "k2", std::nullopt, "text/plain", "{", 401, "staff_session_required"},
      {true, "k3", c, "text/plain", R"({"name":"a"})", 415, "unsupported_media_type"},
      {true, "k4", c, j, "{", 400, "invalid_json"},
      {true, "k5", c, j, R"({"name":1})", 422, "invalid_body"},
      {true, "k6", c, j, R"({"name":"a"})", 403, "forbidden"},
      {true, "k7", m, j, R"({"name":"a"})", 201, "Mia made a"},
  };
  for (const Case& k : cases) {
    Request r;
    r.method = Method::post;
    r.path = "/api/v1/test/things";
    if (k.token) r.headers.add("Authorization", "Bearer " + state_->local_token);
    if (k.key) r.headers.add("Idempotency-Key", *k.key);
    if (k.session) r.headers.add("X-Staff-Session", *k.session);
    if (k.type) r.headers.add("Content-Type", *k.type);
    r.body = k.body;
    const auto res = layered_->handle(r);
    EXPECT_EQ(res.status, k.status) << k.code_or_body << ": " << res.body;
    if (k.status == 201) {
      EXPECT_EQ(res.body, k.code_or_body);
    } else {
      EXPECT_EQ(error_code(res), k.code_or_body) << res.body;
    }
  }
}

TEST_F(RouteFrame, ScreensReadWithoutASessionAndEveryoneElseNeedsOne) {
  struct Case {
    std::optional<std::string> kind;  // none: the hub's own interface
    std::optional<std::string> session;
    int status;
    std::string body_or_code;
  };
  const std::vector<Case> cases = {
      {"kds", std::nullopt, 200, "a screen"},
      {"table", "not-a-token", 200, "a screen"},  // the header is not read
      {"register", std::nullopt, 401, "staff_session_required"},
      {"mobile", "not-a-token", 401, "staff_session_required"},
      {std::nullopt, std::nullopt, 401, "staff_session_required"},
      {std::nullopt, manager_session_, 200, "Mia"},
  };
  for (const Case& c : cases) {
    Request r;
    r.path = "/api/v1/test/menu";
    if (c.kind) {
      r.headers.add("x-test-device", "dev-1");
      r.headers.add("x-test-kind", *c.kind);
    }
    if (c.session) r.headers.add("X-Staff-Session", *c.session);
    const auto res = router_->handle(r);
    EXPECT_EQ(res.status, c.status) << c.kind.value_or("hub") << ": " << res.body;
    EXPECT_EQ(res.status == 200 ? res.body : error_code(res), c.body_or_code);
  }
}

}  // namespace
}  // namespace kelpo::hub
