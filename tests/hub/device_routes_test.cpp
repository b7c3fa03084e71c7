#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/api/idempotency.hpp"
#include "hub/api/token.hpp"
#include "hub/realtime/realtime.hpp"
#include "hub/routes/devices.hpp"
#include "hub/routes/pairing.hpp"
#include "hub/routes/table_devices.hpp"
#include "hub/store_seams.hpp"
#include "staff_hub_fixture.hpp"
#include "store/own_statements.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

// The device routes through the router, with a manager, a cashier, a floor of two tables (and
// an archived one) and three paired devices: a register, a station screen and a table tablet.
class DeviceRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_pairing(table);
    routes::add_devices(table);
    routes::add_table_devices(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    manager_ = add_staff("Mia", "manager", kManagerPin);
    cashier_ = add_staff("Cal", "cashier");
    batch(R"(
INSERT INTO area (id, name) VALUES ('a1', 'Sala');
INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'a1', 'Mesa 1', 1),
       ('t2', 'a1', 'Mesa 2', 2);
INSERT INTO dining_table (id, area_id, name, archived_at) VALUES ('t9', 'a1', 'Vieja', 5);
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, table_id)
VALUES ('reg', 'Caja', 'register', 'h-reg', 1, 1, NULL),
       ('kds', 'Cocina', 'kds', 'h-kds', 2, 2, NULL),
       ('tab', 'Tableta', 'table', 'h-tab', 3, 3, 't1');
)");
    session_ = sign_in(manager_, kManagerPin);
  }

  void batch(std::string_view sql) {
    auto tx = held_store().begin();
    ASSERT_TRUE(tx);
    auto done = store::testing::run_own(tx->connection(), sql);
    ASSERT_TRUE(done) << done.error().text();
    ASSERT_TRUE(tx->commit());
  }

  // A request from a paired device of `kind` ("" for the hub's own interface).
  Response as(const std::string& kind, Method method, const std::string& path,
              std::optional<std::string> body = std::nullopt, bool with_session = false) {
    Request r;
    r.method = method;
    r.path = std::string(kApiPrefix) + path;
    if (body) {
      r.headers.add("Content-Type", "application/json");
      r.body = *body;
    }
    if (!kind.empty()) {
      const std::string id = kind == "table" ? "tab" : kind == "kds" ? "kds" : "reg";
      r.headers.add("x-test-device", id);
      r.headers.add("x-test-kind", kind);
    }
    if (with_session) r.headers.add("X-Staff-Session", session_);
    r.peer = "10.0.0.44";
    return router_->handle(r);
  }
  Response staff(Method method, const std::string& path,
                 std::optional<std::string> body = std::nullopt) {
    return as("", method, path, std::move(body), true);
  }
  std::string new_code() {
    auto r = staff(Method::post, "/devices/pairing-code");
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("code")->as_string();
  }
  Response pair(const std::string& code, const std::string& extra = R"("kind":"register")") {
    return as("", Method::post, "/pair",
              R"({"code":")" + code + R"(","name":"  Caja 2  ",)" + extra + "}");
  }
  static std::string message(const Response& r) {
    return json(r).find("error")->find("message")->as_string();
  }
  std::vector<std::string> audit_rows() {
    std::vector<std::string> rows;
    auto conn = store().acquire();
    auto found =
        conn->query(
                "SELECT action || ' ' || details FROM audit_log"
                " WHERE entity = 'device' ORDER BY created_at, rowid")
            .fetch_all([](const store::db::Row& row) { return row.get_at<std::string>(0); });
    return found ? *found : rows;
  }

  std::string manager_, cashier_, session_;
};

TEST_F(DeviceRoutes, AShownCodeTradesOnceForAWorkingToken) {
  const std::string code = new_code();
  auto shown = json(staff(Method::post, "/devices/pairing-code"));
  // A second code replaces the first: the first is now a wrong try against it.
  EXPECT_EQ(message(pair(code)), "That code doesn't match the one on the main POS.");
  const std::string second = shown.find("code")->as_string();
  EXPECT_TRUE(shown.find("fingerprint")->is_null());  // no network listener in this hub
  EXPECT_TRUE(shown.find("port")->is_null());
  EXPECT_TRUE(shown.find("hubName")->is_null());  // before first-run setup
  EXPECT_EQ(shown.find("expiresAt")->as_unsigned(), std::uint64_t{kT0 + 300'000});

  // Typed in two groups, it still pairs; the name is stored trimmed.
  auto paired = pair(second.substr(0, 3) + " - " + second.substr(3));
  ASSERT_EQ(paired.status, 201) << paired.body;
  const Json answer = json(paired);
  const std::string token = answer.find("token")->as_string();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(answer.find("hubId")->as_string(), shown.find("hubId")->as_string());
  EXPECT_EQ(message(pair(second)), "There's no pairing code on the main POS right now.");

  connect_store_seams(*state_);
  auto device = state_->find_device(auth::hash_token(token), std::nullopt);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, answer.find("deviceId")->as_string());
  EXPECT_EQ(device->name, "Caja 2");
  EXPECT_EQ(device->paired_by_name, "Mia");
  EXPECT_EQ(device->last_ip, "10.0.0.44");
  EXPECT_EQ(device->last_seen_at, kT0);
}

TEST_F(DeviceRoutes, RefusalsBeforeTheSlotCountNoTry) {
  const std::string code = new_code();
  struct Case {
    std::string body_extra;
    std::string code;
    const char* field;
  };
  const Case cases[] = {
      {R"("kind":"register")", "12345", "invalid input (code: invalid)"},
      {R"("kind":"register")", "1234567", "invalid input (code: invalid)"},
      {R"("kind":"register","tableId":"t1")", code, "invalid input (tableId: only_table_devices)"},
      {R"("kind":"table","tableId":"t9")", code, "invalid input (tableId: unknown)"},
  };
  // Five refusals each: were they tries, the code would be void by now.
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      auto r = pair(c.code, c.body_extra);
      EXPECT_EQ(r.status, 422) << r.body;
      EXPECT_EQ(message(r), c.field) << r.body;
    }
  }
  auto r = pair(code, R"("kind":"table","tableId":"t2")");
  ASSERT_EQ(r.status, 201) << r.body;
}

TEST_F(DeviceRoutes, ExpiryAndTheFifthWrongTryEndTheCode) {
  std::string code = new_code();
  clock_.advance(300'001);
  EXPECT_EQ(message(pair(code)), "The code expired. Show a new one on the main POS.");
  EXPECT_EQ(message(pair(code)), "There's no pairing code on the main POS right now.");

  code = new_code();
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i) {
    auto r = pair(wrong);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(error_code(r), "pairing_failed");
  }
  EXPECT_EQ(message(pair(code)), "There's no pairing code on the main POS right now.");

  code = new_code();
  EXPECT_EQ(staff(Method::delete_, "/devices/pairing-code").status, 204);
  EXPECT_EQ(message(pair(code)), "There's no pairing code on the main POS right now.");
}

TEST_F(DeviceRoutes, AStoredKindTheHubDoesNotKnowAuthenticatesAsNothing) {
  batch(R"(
PRAGMA ignore_check_constraints = ON;
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at)
VALUES ('odd', 'Rara', 'toaster', 'h-odd', 9, 9);
PRAGMA ignore_check_constraints = OFF;
)");
  connect_store_seams(*state_);
  EXPECT_EQ(state_->find_device("h-odd", std::string("10.0.0.1")), nullptr);
  // Not even its sighting is recorded.
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_seen_at IS NULL FROM device WHERE id = 'odd'"), 1);
  ASSERT_NE(state_->find_device("h-kds", std::string("10.0.0.1")), nullptr);
}

TEST_F(DeviceRoutes, TheTableIdPatchTellsAbsentNullAndAText) {
  struct Case {
    const char* device;
    const char* body;
    int status;
    const char* table_after;  // of the tablet
  };
  const Case cases[] = {
      {"tab", "{}", 200, "t1"},
      {"tab", R"({"name":null,"orderMode":null})", 200, "t1"},
      {"tab", R"({"tableId":null})", 200, "-"},
      {"tab", R"({"tableId":"t2"})", 200, "t2"},
      {"tab", "[null,null,null]", 200, "-"},
      {"tab", R"({"tableId":"t9"})", 422, "t1"},
      {"reg", R"({"tableId":null})", 422, "t1"},
      {"reg", R"({"orderMode":"kitchen"})", 422, "t1"},
      {"tab", R"({"orderMode":"soon"})", 422, "t1"},
      {"nope", R"({"name":"   "})", 422, "t1"},
      {"nope", "{}", 404, "t1"},
  };
  for (const auto& c : cases) {
    exec("UPDATE device SET table_id = 't1' WHERE id = 'tab'");
    auto r = staff(Method::patch, std::string("/devices/") + c.device, c.body);
    EXPECT_EQ(r.status, c.status) << c.device << " " << c.body << " " << r.body;
    EXPECT_EQ(scalar<std::string>("SELECT COALESCE(table_id, '-') FROM device WHERE id = 'tab'"),
              c.table_after)
        << c.body;
  }
  // Only the three that changed the table wrote its audit row.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{R"(device.table_changed {"tableId":null})",
                                                    R"(device.table_changed {"tableId":"t2"})",
                                                    R"(device.table_changed {"tableId":null})"}));
  auto cashier = sign_in(cashier_);
  Request r;
  r.method = Method::get;
  r.path = std::string(kApiPrefix) + "/devices";
  r.headers.add("X-Staff-Session", cashier);
  EXPECT_EQ(router_->handle(r).status, 403);
}

TEST_F(DeviceRoutes, OnlineMeansALiveSessionOrSeenWithinTwoMinutes) {
  exec("UPDATE device SET last_seen_at = ? WHERE id = 'reg'", kT0 - 119'999);
  exec("UPDATE device SET last_seen_at = ? WHERE id = 'kds'", kT0 - 120'000);
  exec("UPDATE device SET last_seen_at = NULL WHERE id = 'tab'");
  const auto online = [&] {
    std::string flags;
    const Json list = json(staff(Method::get, "/devices"));
    for (const auto& d : list.as_array()) {
      flags += d.find("id")->as_string() + "=" + (d.find("online")->as_bool() ? "1 " : "0 ");
    }
    return flags;
  };
  EXPECT_EQ(online(), "tab=0 kds=0 reg=1 ");
  state_->realtime->live.mark_online("tab");
  state_->realtime->live.mark_online("kds");
  EXPECT_EQ(online(), "tab=1 kds=1 reg=1 ");
  state_->realtime->live.mark_offline("kds");
  EXPECT_EQ(online(), "tab=1 kds=0 reg=1 ");
}

TEST_F(DeviceRoutes, OnlyATabletReachesItsManagerRoutesBeforeItsBodyIsRead) {
  for (const char* kind : {"", "register", "mobile"}) {
    for (auto [method, path] : {std::pair{Method::post, "/devices/me/manager-pin"},
                                {Method::post, "/devices/me/unpair"},
                                {Method::patch, "/devices/me"}}) {
      auto r = as(kind, method, path, "not json");
      EXPECT_EQ(r.status, 403) << kind << path;
      EXPECT_EQ(
          r.body,
          R"({"error":{"code":"forbidden","message":"Only a table or room tablet can do this"}})");
    }
  }
}

TEST_F(DeviceRoutes, RepeatedTabletLockoutsGrowAndEachWritesItsAuditRow) {
  const auto pin = [&](const char* p) {
    return as("table", Method::post, "/devices/me/manager-pin",
              R"({"pin":")" + std::string(p) + "\"}");
  };
  const auto retry = [&](const Response& r) {
    return json(r).find("error")->find("details")->find("retryAfterMs")->as_unsigned();
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pin(kPin).status, 401);  // a cashier's PIN is wrong here
  EXPECT_EQ(retry(pin(kManagerPin)), 60'000u);
  clock_.advance(60'000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pin("0000").status, 401);
  EXPECT_EQ(retry(pin(kManagerPin)), 120'000u);
  EXPECT_EQ(audit_rows(),
            (std::vector<std::string>{R"(device.pin_lockout {"lockMs":60000,"lockout":1})",
                                      R"(device.pin_lockout {"lockMs":120000,"lockout":2})"}));
  clock_.advance(120'000);
  auto ok = pin(kManagerPin);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, R"({"staffId":")" + manager_ +
                         R"(","staffName":"Mia","tables":[{"id":"t1","name":"Mesa 1",)"
                         R"("areaName":"Sala"},{"id":"t2","name":"Mesa 2","areaName":"Sala"}]})");
}

TEST_F(DeviceRoutes, AManagerMovesAndUnpairsTheTabletWithAPin) {
  auto wrong = as("table", Method::patch, "/devices/me", R"({"pin":"0000","tableId":"zz"})");
  EXPECT_EQ(wrong.status, 401);
  auto archived = as("table", Method::patch, "/devices/me", R"({"pin":"13579","tableId":"t9"})");
  EXPECT_EQ(archived.status, 422);
  auto moved = as("table", Method::patch, "/devices/me",
                  R"({"pin":"13579","tableId":"t2","orderMode":"kitchen"})");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(json(moved).find("tableName")->as_string(), "Mesa 2");
  EXPECT_EQ(json(moved).find("orderMode")->as_string(), "confirm");
  EXPECT_EQ(as("table", Method::post, "/devices/me/unpair", R"({"pin":"13579"})").status, 204);
  EXPECT_EQ(scalar<std::int64_t>("SELECT revoked_at FROM device WHERE id = 'tab'"), kT0);
  EXPECT_EQ(scalar<std::string>("SELECT staff_id FROM audit_log WHERE action = 'device.revoked'"),
            manager_);
}

// The pairing code behind the real idempotency layer, as the hub serves it: the answer is a live
// secret, so no retry may be answered from a stored copy.
class PairingCodeRetries : public DeviceRoutes {
 protected:
  void SetUp() override {
    DeviceRoutes::SetUp();
    router_ =
        std::make_unique<Router>(table_, std::vector<Layer>{idempotency::layer(state_)}, state_);
  }

  Response ask(const std::optional<std::string>& session) {
    Request r;
    r.method = Method::post;
    r.path = std::string(kApiPrefix) + "/devices/pairing-code";
    r.headers.add("Idempotency-Key", "code-1");
    if (session) r.headers.add("X-Staff-Session", *session);
    return router_->handle(r);
  }
};

TEST_F(PairingCodeRetries, ARepeatedKeyAsksAgainAndNothingIsStored) {
  const auto first = ask(session_);
  ASSERT_EQ(first.status, 201) << first.body;
  const std::string code = json(first).find("code")->as_string();

  // The same key from the same register: a cashier and nobody at all are refused as themselves.
  const auto cashier = ask(sign_in(cashier_));
  EXPECT_EQ(cashier.status, 403) << cashier.body;
  EXPECT_EQ(error_code(cashier), "forbidden");
  const auto nobody = ask(std::nullopt);
  EXPECT_EQ(nobody.status, 401) << nobody.body;
  for (const auto* refused : {&cashier, &nobody}) {
    EXPECT_EQ(refused->body.find(code), std::string::npos) << refused->body;
    EXPECT_FALSE(refused->headers.find("idempotent-replayed"));
  }

  // The manager again: a fresh code, which replaces the first.
  const auto again = ask(session_);
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_FALSE(again.headers.find("idempotent-replayed"));
  const std::string second = json(again).find("code")->as_string();
  EXPECT_NE(second, code);
  EXPECT_EQ(message(pair(code)), "That code doesn't match the one on the main POS.");

  EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM idempotency"), 0);
}

}  // namespace
}  // namespace kelpo::hub
