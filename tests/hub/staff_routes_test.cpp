#include <gtest/gtest.h>

#include "core/held_pool.hpp"
#include "core/json/writer.hpp"
#include "core/staff/pin_hasher.hpp"
#include "hub/api/openapi/document.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

class SessionRoutes : public testing::StaffHubTest {};

TEST_F(SessionRoutes, LockScreenCycle) {
  const std::string ana = add_staff("ana", "cashier");
  add_staff("Zed", "owner");
  const std::string off = add_staff("Off", "waiter");
  exec("UPDATE staff SET active = 0 WHERE id = ?", off);

  auto directory = call({.path = "/staff/directory"});
  ASSERT_EQ(directory.status, 200);
  Json tiles = json(directory);
  ASSERT_EQ(tiles.as_array().size(), 2u);  // the inactive member is left out
  EXPECT_EQ(tiles.as_array()[0].find("name")->as_string(), "Zed");
  EXPECT_TRUE(tiles.as_array()[1].find("pinLength")->is_null());

  const std::string token = sign_in(ana, kPin, "reg-1");
  EXPECT_EQ(json(call({.path = "/staff/directory"})).as_array()[1].find("pinLength")->as_unsigned(),
            4u);
  auto current = call({.path = "/sessions/current", .session = token, .device = "reg-1"});
  ASSERT_EQ(current.status, 200) << current.body;
  EXPECT_EQ(to_compact(*json(current).find("permissions")),
            R"(["take_orders","take_payments","open_shift","view_own_sales"])");
  // The same token from another device is refused.
  EXPECT_EQ(call({.path = "/sessions/current", .session = token, .device = "reg-2"}).status, 401);

  EXPECT_EQ(call({.method = Method::delete_, .path = "/sessions/current"}).status, 204);
  EXPECT_EQ(call({.method = Method::delete_,
                  .path = "/sessions/current",
                  .session = token,
                  .device = "reg-1"})
                .status,
            204);
  auto after = call({.path = "/sessions/current", .session = token, .device = "reg-1"});
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(error_code(after), "staff_session_required");
}

TEST_F(SessionRoutes, SessionsLastTwelveHoursFromTheirOpening) {
  constexpr std::int64_t kTwelveHoursMs = 12 * 60 * 60 * 1000;
  const std::string mia = add_staff("Mia", "manager", kManagerPin);
  auto signed_in = call({.method = Method::post,
                         .path = "/sessions",
                         .body = R"({"staffId":")" + mia + R"(","pin":")" + kManagerPin + "\"}"});
  ASSERT_EQ(signed_in.status, 201) << signed_in.body;
  const Json session = json(signed_in);
  EXPECT_EQ(session.find("expiresAt")->as_unsigned(), std::uint64_t{kT0 + kTwelveHoursMs});
  const std::string token = session.find("token")->as_string();

  clock_.set(kT0 + 1000);
  auto screen = call({.method = Method::post,
                      .path = "/sessions/screen",
                      .body = R"({"stationId":null})",
                      .session = token});
  ASSERT_EQ(screen.status, 201) << screen.body;
  EXPECT_EQ(json(screen).find("expiresAt")->as_unsigned(),
            std::uint64_t{kT0 + 1000 + kTwelveHoursMs});

  clock_.set(kT0 + kTwelveHoursMs - 1);
  EXPECT_EQ(call({.path = "/sessions/current", .session = token}).status, 200);
  clock_.set(kT0 + kTwelveHoursMs);
  EXPECT_EQ(call({.path = "/sessions/current", .session = token}).status, 401);
}

TEST_F(SessionRoutes, SignInRefusals) {
  const std::string ana = add_staff("Ana", "cashier");
  auto wrong = call({.method = Method::post,
                     .path = "/sessions",
                     .body = R"({"staffId":")" + ana + R"(","pin":"0000"})"});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(error_code(wrong), "invalid_pin");
  auto missing = call({.method = Method::post, .path = "/sessions", .body = R"({"staffId":"x"})"});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(error_code(missing), "invalid_body");
}

TEST_F(SessionRoutes, ScreenSessionHoldsOnlyTheStationScreen) {
  const std::string cashier = add_staff("Cal", "cashier");
  const std::string manager = add_staff("Mia", "manager", kManagerPin);
  const std::string cal_token = sign_in(cashier);
  auto refused = call(
      {.method = Method::post, .path = "/sessions/screen", .body = "{}", .session = cal_token});
  EXPECT_EQ(refused.status, 403);

  // No session: 401 before a malformed body is looked at.
  EXPECT_EQ(call({.method = Method::post, .path = "/sessions/screen", .body = "{"}).status, 401);

  const std::string mia_token = sign_in(manager, kManagerPin);
  auto opened = call({.method = Method::post,
                      .path = "/sessions/screen",
                      .body = R"({"stationId":null})",
                      .session = mia_token});
  ASSERT_EQ(opened.status, 201) << opened.body;
  Json answer = json(opened);
  EXPECT_EQ(to_compact(*answer.find("permissions")), R"(["use_kitchen"])");
  const std::string screen = answer.find("token")->as_string();
  EXPECT_EQ(json(call({.path = "/sessions/current", .session = screen}))
                .find("permissions")
                ->as_array()
                .size(),
            1u);
  auto staff_list = call({.path = "/staff", .session = screen});
  EXPECT_EQ(staff_list.status, 403);
  // Locking the register leaves the window's session live.
  call({.method = Method::delete_, .path = "/sessions/current", .session = mia_token});
  EXPECT_EQ(call({.path = "/sessions/current", .session = screen}).status, 200);
  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = "
                                "'session.screen_opened'"),
            R"({"stationId":null})");
}

class StaffRoutes : public testing::StaffHubTest {
 protected:
  void SetUp() override {
    StaffHubTest::SetUp();
    owner_ = add_staff("Olga", "owner", kManagerPin);
    manager_ = add_staff("Mia", "manager");
    owner_token_ = sign_in(owner_, kManagerPin);
    manager_token_ = sign_in(manager_);
  }

  Response post_staff(const std::string& body, const std::string& session) {
    return call({.method = Method::post, .path = "/staff", .body = body, .session = session});
  }
  Response patch_staff(const std::string& id, const std::string& body, const std::string& session) {
    return call(
        {.method = Method::patch, .path = "/staff/" + id, .body = body, .session = session});
  }

  std::string owner_, manager_, owner_token_, manager_token_;
};

TEST_F(StaffRoutes, CreateChecksInOrder) {
  struct Case {
    std::string body;
    int status;
    std::string message_or_code;
  };
  const Case cases[] = {
      {R"({"name":"Ana","role":"chef","pin":"1234"})", 422, "invalid_body"},
      {R"({"name":" ","role":"cashier","pin":"12a"})", 422,
       "invalid input (name: required, pin: digits_only)"},
      {R"({"name":"Ana","role":"owner","pin":"1234"})", 403, "Only an owner can manage owners"},
      {R"({"name":"Ana","role":"cashier","pin":"1234","stationId":"nope"})", 422,
       "invalid input (stationId: unknown)"},
  };
  for (const Case& c : cases) {
    auto r = post_staff(c.body, manager_token_);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    EXPECT_NE(r.body.find(c.message_or_code), std::string::npos) << r.body;
  }
  auto created = post_staff(R"({"name":"  Ana ","role":"cashier","pin":"12345"})", manager_token_);
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(json(created).find("name")->as_string(), "Ana");
  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = 'staff.created'"),
            R"({"name":"Ana","role":"cashier"})");

  // A cashier is refused only after a well-formed body.
  const std::string ana_token = sign_in(json(created).find("id")->as_string(), "12345");
  EXPECT_EQ(post_staff("{", ana_token).status, 400);
  auto forbidden = post_staff(R"({"name":"B","role":"waiter","pin":"1234"})", ana_token);
  EXPECT_EQ(forbidden.status, 403);
  EXPECT_EQ(forbidden.body,
            R"({"error":{"code":"forbidden","details":{"permission":"manage_staff"},)"
            R"("message":"Your role doesn't allow this"}})");
}

TEST_F(StaffRoutes, PinChangesWaitForNoHashWhileThePoolIsFull) {
  const auto members = scalar<std::int64_t>("SELECT COUNT(*) FROM staff");
  const auto manager_hash =
      scalar<std::string>("SELECT pin_hash FROM staff WHERE id = ?", manager_);
  {
    core::testing::HeldPool held;
    ASSERT_TRUE(held.holding());
    state_->pin_hasher = std::make_shared<core::pin::Hasher>(held.pool, std::chrono::seconds(5));
    for (const Response& r :
         {post_staff(R"({"name":"Ana","role":"cashier","pin":"1234"})", owner_token_),
          patch_staff(manager_, R"({"pin":"8642"})", owner_token_)}) {
      EXPECT_EQ(r.status, 503) << r.body;
      EXPECT_EQ(r.body, R"({"error":{"code":"busy","details":{"retryAfterMs":100},)"
                        R"("message":"The hub is busy checking PINs. Try again in a moment."}})");
    }
    // A patch without a PIN needs no hash and goes through.
    EXPECT_EQ(patch_staff(manager_, R"({"name":"Mo"})", owner_token_).status, 200);
    state_->pin_hasher = hasher_;
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM staff"), members);
  EXPECT_EQ(scalar<std::string>("SELECT pin_hash FROM staff WHERE id = ?", manager_), manager_hash);
}

TEST_F(StaffRoutes, UpdateAndArchiveRules) {
  auto self_off = patch_staff(manager_, R"({"active":false})", manager_token_);
  EXPECT_EQ(self_off.status, 403);
  EXPECT_NE(self_off.body.find("You can't deactivate yourself"), std::string::npos);
  auto last = patch_staff(owner_, R"({"role":"manager"})", owner_token_);
  EXPECT_EQ(last.status, 409);
  EXPECT_EQ(error_code(last), "last_owner");
  EXPECT_EQ(patch_staff("nobody", R"({"pin":"1"})", owner_token_).status, 422);
  EXPECT_EQ(patch_staff("nobody", "{}", owner_token_).status, 404);

  const std::string cal = add_staff("Cal", "cashier");
  const std::string cal_token = sign_in(cal);
  auto changed = patch_staff(cal, R"({"pin":"987654"})", manager_token_);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = 'staff.updated'"),
            R"({"active":null,"area":null,"name":null,"pinChanged":true,"role":null})");
  EXPECT_EQ(call({.path = "/sessions/current", .session = cal_token}).status, 401);

  auto self_remove =
      call({.method = Method::delete_, .path = "/staff/" + manager_, .session = manager_token_});
  EXPECT_NE(self_remove.body.find("You can't remove yourself"), std::string::npos);
  EXPECT_EQ(
      call({.method = Method::delete_, .path = "/staff/" + cal, .session = manager_token_}).status,
      204);
  EXPECT_EQ(
      call({.method = Method::delete_, .path = "/staff/" + cal, .session = manager_token_}).status,
      404);
  EXPECT_EQ(json(call({.path = "/staff", .session = manager_token_})).as_array().size(), 2u);
}

class OverrideAndAuditRoutes : public testing::StaffHubTest {};

TEST_F(OverrideAndAuditRoutes, GrantThenListTheAudit) {
  const std::string mia = add_staff("Mia", "manager", kManagerPin);
  const std::string bar = add_station("Bar");
  const std::string wes = add_staff("Wes", "waiter", "4444", bar);
  const std::string cal = add_staff("Cal", "cashier");
  const std::string cal_token = sign_in(cal);
  auto request = [&](const std::string& approver, const std::string& pin, const char* perm) {
    return call({.method = Method::post,
                 .path = "/overrides",
                 .body = R"({"approverId":")" + approver + R"(","pin":")" + pin +
                         R"(","permission":")" + perm + R"("})",
                 .session = cal_token});
  };
  auto unknown = request(mia, kManagerPin, "Refund");
  EXPECT_EQ(unknown.status, 422);
  // A waiter with a work area does not count as holding use_kitchen when approving.
  auto lacks = request(wes, "4444", "use_kitchen");
  EXPECT_EQ(lacks.status, 403);
  EXPECT_EQ(error_code(lacks), "approver_lacks_permission");
  auto granted = request(mia, kManagerPin, "refund");
  ASSERT_EQ(granted.status, 201) << granted.body;
  Json grant = json(granted);
  EXPECT_EQ(grant.find("approverName")->as_string(), "Mia");
  EXPECT_EQ(grant.find("expiresAt")->as_unsigned(), static_cast<std::uint64_t>(kT0 + 120'000));

  // The audit list: a cashier may not read it; a manager reads it newest first.
  EXPECT_EQ(call({.path = "/audit", .session = cal_token}).status, 403);
  const std::string mia_token = sign_in(mia, kManagerPin);
  auto bad = call({.path = "/audit", .session = mia_token, .query = "limit=ten"});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad.body;
  auto page = call({.path = "/audit", .session = mia_token, .query = "limit=0&action=x"});
  ASSERT_EQ(page.status, 200) << page.body;
  Json entries = json(page);
  ASSERT_EQ(entries.as_array().size(), 1u);
  const Json& entry = entries.as_array()[0];
  EXPECT_EQ(entry.find("action")->as_string(), "override.granted");
  EXPECT_EQ(entry.find("staffName")->as_string(), "Cal");
  EXPECT_EQ(entry.find("approverName")->as_string(), "Mia");
  EXPECT_EQ(to_compact(*entry.find("details")), R"({"permission":"refund","reason":null})");
  const std::string before = "before=" + std::to_string(kT0);
  EXPECT_TRUE(
      json(call({.path = "/audit", .session = mia_token, .query = before})).as_array().empty());
}

TEST_F(OverrideAndAuditRoutes, PagesGoOnInsideOneMillisecond) {
  const std::string mia = add_staff("Mia", "manager", kManagerPin);
  for (const char* id : {"a1", "a2", "a3"}) {
    exec("INSERT INTO audit_log (id, action, created_at) VALUES (?, 'drawer.opened', ?)", id, kT0);
  }
  const std::string token = sign_in(mia, kManagerPin);
  auto ids = [&](const std::string& query) {
    const Json page = json(call({.path = "/audit", .session = token, .query = query}));
    std::string out;
    for (const Json& e : page.as_array()) out += e.find("id")->as_string() + " ";
    return out;
  };
  const std::string at = "before=" + std::to_string(kT0);
  EXPECT_EQ(ids("limit=1"), "a3 ");
  EXPECT_EQ(ids(at + "&beforeId=a3&limit=1"), "a2 ");
  EXPECT_EQ(ids(at + "&beforeId=a2"), "a1 ");
  EXPECT_EQ(ids(at), "");  // the time alone stays a strict bound
  EXPECT_EQ(ids("limit=1000").size(), 9u);
}

TEST_F(SessionRoutes, ApiDocumentDescribesTheOperations) {
  const Json doc = openapi::document(table_->routes());
  const Json& paths = *doc.find("paths");
  struct Op {
    const char* path;
    const char* method;
    const char* id;
    const char* tag;
    std::size_t security_schemes;
  };
  const Op ops[] = {
      {"/staff/directory", "get", "getStaffDirectory", "sessions", 1},
      {"/sessions", "post", "signIn", "sessions", 1},
      {"/sessions/screen", "post", "openScreenSession", "sessions", 2},
      {"/sessions/current", "get", "getCurrentSession", "sessions", 2},
      {"/sessions/current", "delete", "signOut", "sessions", 2},
      {"/staff", "get", "listStaff", "staff", 2},
      {"/staff", "post", "createStaff", "staff", 2},
      {"/staff/{id}", "patch", "updateStaff", "staff", 2},
      {"/staff/{id}", "delete", "archiveStaff", "staff", 2},
      {"/overrides", "post", "requestOverride", "audit", 2},
      {"/audit", "get", "listAudit", "audit", 2},
  };
  for (const Op& op : ops) {
    const Json* path = paths.find(op.path);
    ASSERT_NE(path, nullptr) << op.path;
    const Json* entry = path->find(op.method);
    ASSERT_NE(entry, nullptr) << op.path << " " << op.method;
    EXPECT_EQ(entry->find("operationId")->as_string(), op.id);
    EXPECT_EQ(to_compact(*entry->find("tags")), std::string("[\"") + op.tag + "\"]");
    EXPECT_EQ(entry->find("security")->as_array()[0].as_object().size(), op.security_schemes)
        << op.id;
  }
  // The POSTs whose answer carries a token are never stored for replay; creating staff is.
  for (const Route& route : table_->routes()) {
    if (route.method != Method::post) continue;
    EXPECT_EQ(needs_idempotency_key(route), route.path == "/staff") << route.path;
  }
  const Json& schemas = *doc.find("components")->find("schemas");
  for (const char* name : {"StaffTile", "SignIn", "NewSession", "SessionInfo", "ScreenSession",
                           "Staff", "Role", "Permission", "NewStaffInput", "StaffPatch",
                           "OverrideRequest", "OverrideGrant", "AuditEntry", "ErrorBody"}) {
    EXPECT_NE(schemas.find(name), nullptr) << name;
  }
  EXPECT_EQ(to_compact(*schemas.find("SignIn")->find("required")), R"(["staffId","pin"])");
}

}  // namespace
}  // namespace kelpo::hub
