#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "devices/loopback_printer.hpp"
#include "hub/api/openapi/document.hpp"
#include "hub/routes/service_requests.hpp"
#include "hub/staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

// What device authentication loads of a device besides its id.
struct DeviceFacts {
  std::string kind;
  std::optional<std::string> table_id;
  std::string order_mode;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("kind", r.kind);
    visit("table_id", r.table_id);
    visit("order_mode", r.order_mode);
  }
};

std::int64_t number(const Json& value) {
  return value.kind() == Json::Kind::unsigned_integer
             ? static_cast<std::int64_t>(value.as_unsigned())
             : value.as_signed();
}

// A dish of 100 g of rice (50 g on hand unless a case says otherwise), tables t1 (Mesa 1) and t2
// (Mesa 2); a tablet at t1 in `confirm` mode, one at t2 in `kitchen` mode and one at no table. A
// waiter, a cashier, a cook and a manager are signed in. The device layer stands in for device
// authentication: it loads the calling device's row as the real one does.
class ServiceRequestRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_service_requests(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    const auto store = this->store();
    Layer device = [store](Request& r, const Next& next) -> Response {
      if (auto id = r.headers.find("x-test-device")) {
        CurrentDevice me{.id = std::string(*id), .kind = "register"};
        auto row = store
                       .query(
                           "SELECT kind, table_id, order_mode FROM device WHERE id = ?"
                           " AND revoked_at IS NULL",
                           *id)
                       .fetch_optional<DeviceFacts>();
        if (row && *row) {
          me.kind = (*row)->kind;
          me.table_id = (*row)->table_id;
          me.order_mode = (*row)->order_mode;
        }
        r.device = std::make_shared<CurrentDevice>(std::move(me));
      }
      return next(r);
    };
    router_ = std::make_unique<Router>(table_, std::vector<Layer>{device}, state_);

    wes_ = add_staff("Wes", "waiter");
    cal_ = add_staff("Cal", "cashier");
    kit_ = add_staff("Kit", "kitchen");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    wes_token_ = sign_in(wes_);
    cal_token_ = sign_in(cal_);
    kit_token_ = sign_in(kit_);
    mia_token_ = sign_in(mia_, kManagerPin);
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000', 1)");
    exec(
        "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, cost_microcents, created_at,"
        " updated_at) VALUES ('rice', 'Rice', 'g', 50, 0, 1, 1)");
    exec("INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r', 'Dish', 1, 1)");
    exec("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('s', 'r', '', 0)");
    exec("INSERT INTO recipe_line (id, recipe_id, ingredient_id) VALUES ('l', 'r', 'rice')");
    exec("INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES ('l', 's', 100)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, "
        "updated_at) VALUES ('dish', 'c', 'Dish', 100, 'r', 1, 1)");
    exec("INSERT INTO area (id, name) VALUES ('hall', 'Hall')");
    table("t1", "Mesa 1");
    table("t2", "Mesa 2");
    tablet("tab1", "t1", "confirm");
    tablet("tabk", "t2", "kitchen");
    tablet("tab0", std::nullopt, "confirm");
  }

  void table(const std::string& id, const std::string& name) {
    exec("INSERT INTO dining_table (id, area_id, name) VALUES (?, 'hall', ?)", id, name);
  }
  void tablet(const std::string& id, std::optional<std::string> table_id, const std::string& mode) {
    exec(
        "INSERT INTO device (id, name, kind, token_hash, table_id, order_mode, created_at,"
        " updated_at) VALUES (?, ?, 'table', ?, ?, ?, 1, 1)",
        id, "Tableta " + id, "hash-" + id, table_id, mode);
  }
  // A pending order request of one dish from `device` at `table_id`, written as a row.
  void pending_order(const std::string& id, const std::string& table_id,
                     std::optional<std::string> device) {
    exec(
        "INSERT INTO service_request (id, table_id, kind, lines, device_id, created_at)"
        " VALUES (?, ?, 'order', '[{\"productId\":\"dish\",\"quantity\":1}]', ?, 1)",
        id, table_id, device);
  }
  void inventory(const std::string& settings) {
    exec("INSERT OR REPLACE INTO setting (key, value) VALUES ('inventory', ?)", settings);
  }
  void printer_at(std::uint16_t port) {
    exec(
        "INSERT INTO printer (id, name, kind, address, paper_mm, created_at, updated_at) VALUES "
        "('p', 'Hot', 'network', ?, 58, 1, 1)",
        "127.0.0.1:" + std::to_string(port));
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('k', 'Grill', 1, 1, 1)");
    exec("INSERT INTO station_printer (station_id, printer_id) VALUES ('k', 'p')");
  }

  Response file(const std::string& body, std::optional<std::string> device,
                std::optional<std::string> session = std::nullopt) {
    return call({.method = Method::post,
                 .path = "/service-requests",
                 .body = body,
                 .session = std::move(session),
                 .device = std::move(device)});
  }
  Response accept(const std::string& id, const std::string& session,
                  std::optional<std::string> body = std::nullopt,
                  std::optional<std::string> token = std::nullopt) {
    Request r;
    r.method = Method::post;
    r.path = std::string(kApiPrefix) + "/service-requests/" + id + "/accept";
    if (body) r.body = *body;  // raw bytes: no content type needed
    r.headers.add("X-Staff-Session", session);
    if (token) r.headers.add("X-Override-Token", *token);
    return router_->handle(r);
  }
  Response dismiss(const std::string& id, const std::string& session) {
    return call({.method = Method::post,
                 .path = "/service-requests/" + id + "/dismiss",
                 .session = session});
  }
  Response list(const std::string& query, const std::string& session) {
    return call({.path = "/service-requests", .session = session, .query = query});
  }
  std::string approval_for(const std::string& session) {
    auto r = call({.method = Method::post,
                   .path = "/overrides",
                   .body = R"({"approverId":")" + mia_ + R"(","pin":")" + kManagerPin +
                           R"(","permission":"sell_out_of_stock"})",
                   .session = session});
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("overrideToken")->as_string();
  }
  // The order and request events after `seq` (stock events left out).
  std::vector<std::string> events_after(std::int64_t seq) {
    return store()
        .query(
            "SELECT type FROM event WHERE seq > ? AND entity IN ('order', 'service_request')"
            " ORDER BY seq",
            seq)
        .fetch_all([](const store::db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }
  std::int64_t last_seq() {
    return scalar<std::int64_t>("SELECT COALESCE(MAX(seq), 0) FROM event");
  }
  static std::string message(const Response& r) {
    return json(r).find("error")->find("message")->as_string();
  }

  std::string wes_, cal_, kit_, mia_, wes_token_, cal_token_, kit_token_, mia_token_;
};

// The whole record, trimmed note included; a second call while the first is pending is the same
// request, with one event.
TEST_F(ServiceRequestRoutes, TabletCallAnswersTheWholeRecordAndFoldsARepeat) {
  const auto seq = last_seq();
  const auto r = file(R"({"kind":"call","note":"  Somos 4  "})", "tab1");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string id = json(r).find("id")->as_string();
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","tableId":"t1","tableName":"Mesa 1","kind":"call","lines":[],)"
                        R"("items":[],"note":"Somos 4","covers":null,"status":"pending",)"
                        R"("deviceId":"tab1","deviceName":"Tableta tab1","orderId":null,)"
                        R"("sent":false,"createdAt":)" +
                        std::to_string(kT0) +
                        R"(,"handledAt":null,"handledBy":null,"handledByName":null})");
  const auto again = file(R"({"kind":"call","tableId":"t1"})", "tab1");
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(again.body, r.body);
  EXPECT_EQ(events_after(seq), std::vector<std::string>{"service_request.created"});
}

struct FilingCase {
  const char* name;
  std::string body;
  std::optional<std::string> device;
  char who = '-';  // -: no session, w: waiter, k: cook
  int status = 201;
  std::string code = {};
  std::string detail = {};  // the first field error "field code", or the message
};

// Validation first, then the caller: a tablet's table rules, a waiter's session, permission and
// table; then the store's table check and the line pricing.
TEST_F(ServiceRequestRoutes, FilingRefusalsInTheirOrder) {
  exec(
      "INSERT INTO dining_table (id, area_id, name, archived_at) VALUES ('old', 'hall', 'Old', 1)");
  const std::string note141(141, 'x');
  const std::vector<FilingCase> cases{
      {"order without lines", R"({"kind":"order"})", "tab1", '-', 422, "validation_failed",
       "lines required"},
      {"bill with covers", R"({"kind":"bill","covers":2})", "tab1", '-', 422, "validation_failed",
       "covers only_for_orders"},
      {"covers out of range",
       R"({"kind":"order","lines":[{"productId":"dish","quantity":1}],)"
       R"("covers":51})",
       "tab1", '-', 422, "validation_failed", "covers out_of_range"},
      {"note too long", R"({"kind":"call","note":")" + note141 + R"("})", "tab1", '-', 422,
       "validation_failed", "note too_long"},
      {"unbound tablet, bad body", R"({"kind":"call","lines":[{"productId":"dish","quantity":1}]})",
       "tab0", '-', 422, "validation_failed", "lines only_for_orders"},
      {"unbound tablet", R"({"kind":"call"})", "tab0", '-', 409, "no_table",
       "This tablet isn't at a table yet. A manager can set it in Dispositivos."},
      {"tablet names another table", R"({"kind":"call","tableId":"t2"})", "tab1", '-', 403,
       "forbidden", "A tablet can only ask for its own table"},
      {"tablet names an empty table", R"({"kind":"bill","tableId":""})", "tab1", '-', 403,
       "forbidden", "A tablet can only ask for its own table"},
      {"no kind", R"({"tableId":"t1"})", "tab1", '-', 422, "invalid_body", {}},
      {"register, bad body, no session", R"({"kind":"bill","covers":2})", "reg", '-', 401,
       "staff_session_required", "Sign in with your PIN first"},
      {"register without a session", R"({"kind":"call","tableId":"t1"})", "reg", '-', 401,
       "staff_session_required", "Sign in with your PIN first"},
      {"the main POS without a session", R"({"kind":"call","tableId":"t1"})", std::nullopt, '-',
       401, "staff_session_required", "Sign in with your PIN first"},
      {"a cook", R"({"kind":"call","tableId":"t1"})", std::nullopt, 'k', 403, "forbidden",
       "Your role doesn't allow this"},
      {"a waiter without a table", R"({"kind":"call"})", std::nullopt, 'w', 422,
       "validation_failed", "tableId required"},
      {"a waiter at an archived table", R"({"kind":"call","tableId":"old"})", std::nullopt, 'w',
       422, "validation_failed", "tableId unknown"},
      {"a dish that is not on the menu",
       R"({"kind":"order","tableId":"t1","lines":[{"productId":"dish","quantity":1},)"
       R"({"productId":"gone","quantity":1}]})",
       std::nullopt, 'w', 422, "validation_failed", "lines.1.productId unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> session;
    if (c.who == 'w') session = wes_token_;
    if (c.who == 'k') session = kit_token_;
    const auto r = file(c.body, c.device, session);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_code(r), c.code);
    if (c.detail.empty()) continue;
    const Json body = json(r);
    const Json* details = body.find("error")->find("details");
    if (c.code == "validation_failed") {
      const auto& first = details->find("fields")->as_array().at(0);
      EXPECT_EQ(first.find("field")->as_string() + " " + first.find("code")->as_string(), c.detail);
    } else {
      EXPECT_EQ(message(r), c.detail);
    }
    if (c.code == "forbidden" && c.who == 'k') {
      EXPECT_EQ(details->find("permission")->as_string(), "take_orders");
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM service_request"), 0);
}

// A tablet may name its own table; a waiter at a register files with no tablet and as the filer.
TEST_F(ServiceRequestRoutes, WhoFiledIsRecorded) {
  const auto own = file(R"({"kind":"bill","tableId":"t1"})", "tab1");
  ASSERT_EQ(own.status, 201) << own.body;
  EXPECT_EQ(json(own).find("deviceId")->as_string(), "tab1");
  const auto staff = file(
      R"({"kind":"order","tableId":"t2","lines":[{"productId":"dish","quantity":2}],"covers":2})",
      "reg", sign_in(wes_, kPin, "reg"));
  ASSERT_EQ(staff.status, 201) << staff.body;
  const Json body = json(staff);
  EXPECT_TRUE(body.find("deviceId")->is_null());
  EXPECT_EQ(body.find("status")->as_string(), "pending");
  EXPECT_NE(staff.body.find(R"("items":[{"productId":"dish","name":"Dish","quantity":2,)"
                            R"("modifiers":[],"ingredients":[],"notes":null}])"),
            std::string::npos)
      << staff.body;
  EXPECT_EQ(scalar<std::string>("SELECT created_by FROM service_request WHERE kind = 'order'"),
            wes_);
}

// A kitchen-mode tablet's order goes to the kitchen on filing: accepted by nobody, sent, the
// ticket at the printer. A confirm-mode tablet's order waits, stock or not.
TEST_F(ServiceRequestRoutes, KitchenModeSendsOnFilingConfirmModeWaits) {
  devices::testing::LoopbackPrinter hot;
  printer_at(hot.port());
  exec("UPDATE ingredient SET on_hand_milli = 1000");
  const std::string order = R"({"kind":"order","lines":[{"productId":"dish","quantity":1}]})";

  const auto waits = file(order, "tab1");
  ASSERT_EQ(waits.status, 201) << waits.body;
  EXPECT_EQ(json(waits).find("status")->as_string(), "pending");

  const auto seq = last_seq();
  const auto r = file(order, "tabk");
  ASSERT_EQ(r.status, 201) << r.body;
  const Json body = json(r);
  EXPECT_EQ(body.find("status")->as_string(), "accepted");
  EXPECT_TRUE(body.find("sent")->as_bool());
  EXPECT_TRUE(body.find("handledBy")->is_null());
  const std::string order_id = body.find("orderId")->as_string();
  EXPECT_EQ(events_after(seq), (std::vector<std::string>{"service_request.created", "order.created",
                                                         "service_request.accepted", "order.sent",
                                                         "service_request.sent"}));
  EXPECT_EQ(scalar<std::string>("SELECT type || ' ' || table_id || ' ' || COALESCE(staff_id, '-')"
                                " FROM orders WHERE id = ?",
                                order_id),
            "dine_in t2 -");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE order_id = ? AND"
                                 " sent_at IS NOT NULL AND kitchen_status = 'new'",
                                 order_id),
            1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient"), 900);
  const auto received = hot.received();
  ASSERT_EQ(received.size(), 1u);
  const std::string bytes(received[0].begin(), received[0].end());
  EXPECT_NE(bytes.find("1x Dish"), std::string::npos);
}

struct AutoSendCase {
  const char* name;
  std::string settings;
  bool sent;
};

// Nobody can confirm a shortage on filing: any shortage, even one the owner allows to go
// negative, leaves the request pending with nothing added or deducted. Without a check (stock
// off, or taken when paid) it goes.
TEST_F(ServiceRequestRoutes, AutoSendNeedsNoShortageAtAll) {
  const std::string sent = R"({"enabled":true,"deductOn":"sent","stockPolicy":")";
  const std::vector<AutoSendCase> cases{
      {"allow_negative shortage", sent + R"(allow_negative"})", false},
      {"warn shortage", sent + R"(warn"})", false},
      {"block shortage", sent + R"(block"})", false},
      {"taken when paid", R"({"enabled":true,"deductOn":"paid","stockPolicy":"block"})", true},
      {"stock off", R"({"enabled":false,"deductOn":"sent","stockPolicy":"block"})", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = "m" + std::to_string(n), d = "d" + std::to_string(n++);
    table(t, t);
    tablet(d, t, "kitchen");
    inventory(c.settings);
    const auto r = file(R"({"kind":"order","lines":[{"productId":"dish","quantity":1}]})", d);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(json(r).find("status")->as_string(), c.sent ? "accepted" : "pending");
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders WHERE table_id = ?", t),
              c.sent ? 1 : 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient"), 50);
  }
}

// The filing and its automatic send commit as one: when that commit fails (a check deferred to
// it), neither stands and the tablet hears the failure, which frees its key, so its retry files
// the request once, and sends it once the fault is gone.
TEST_F(ServiceRequestRoutes, AFailedCommitOfAFilingAndItsSendLeavesNothingForTheRetry) {
  inventory(R"({"enabled":false})");
  exec("CREATE TABLE trap (x TEXT REFERENCES area (id) DEFERRABLE INITIALLY DEFERRED)");
  exec(
      "CREATE TRIGGER trap_sent AFTER UPDATE OF sent ON service_request WHEN NEW.sent = 1"
      " BEGIN INSERT INTO trap VALUES ('nowhere'); END");
  const std::string order = R"({"kind":"order","lines":[{"productId":"dish","quantity":1}]})";
  const auto r = file(order, "tabk");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM service_request"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 0);
  exec("DROP TRIGGER trap_sent");
  const auto again = file(order, "tabk");
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(json(again).find("status")->as_string(), "accepted");
  EXPECT_EQ(scalar<std::string>("SELECT status || ' ' || sent FROM service_request"), "accepted 1");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 1);
}

// Accepting a call: the person is recorded; no order, nothing printed.
TEST_F(ServiceRequestRoutes, AcceptingACallAnswersTheWholeResult) {
  const auto filed = file(R"({"kind":"call"})", "tabk");
  const std::string id = json(filed).find("id")->as_string();
  clock_.advance(7);
  const auto r = accept(id, wes_token_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"request":{"id":")" + id +
                        R"(","tableId":"t2","tableName":"Mesa 2","kind":"call","lines":[],)"
                        R"("items":[],"note":null,"covers":null,"status":"accepted",)"
                        R"("deviceId":"tabk","deviceName":"Tableta tabk","orderId":null,)"
                        R"("sent":false,"createdAt":)" +
                        std::to_string(kT0) + R"(,"handledAt":)" + std::to_string(kT0 + 7) +
                        R"(,"handledBy":")" + wes_ +
                        R"(","handledByName":"Wes"},"order":null,"printErrors":[]})");
  const auto twice = accept(id, wes_token_);
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(error_code(twice), "request_handled");
  EXPECT_EQ(message(twice), "Someone already took care of this request");
  const auto none = accept("nope", wes_token_);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(message(none), "No such request");
}

// Who asked decides the send: a confirm-mode tablet, a waiter's own request and a tablet unpaired
// since leave the lines unsent on the table's order; the waiter sends them later.
TEST_F(ServiceRequestRoutes, AcceptedLinesStayUnsentUnlessAKitchenTabletAsked) {
  inventory(R"({"enabled":false})");
  table("t3", "Mesa 3");
  tablet("gone", "t3", "kitchen");
  exec("UPDATE device SET revoked_at = 1 WHERE id = 'gone'");
  pending_order("confirm", "t1", "tab1");
  pending_order("staff", "t2", std::nullopt);
  pending_order("revoked", "t3", "gone");
  for (const std::string id : {"confirm", "staff", "revoked"}) {
    SCOPED_TRACE(id);
    const auto r = accept(id, wes_token_);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json body = json(r);
    EXPECT_FALSE(body.find("request")->find("sent")->as_bool());
    EXPECT_EQ(body.find("order")->find("items")->as_array().size(), 1u);
    EXPECT_TRUE(body.find("order")->find("items")->as_array()[0].find("sentAt")->is_null());
    EXPECT_EQ(body.find("order")->find("staffId")->as_string(), wes_);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL"), 0);
}

struct AcceptPolicyCase {
  const char* name;
  std::string settings;
  char who = 'c';    // c: cashier, m: manager
  char token = '-';  // -: none, v: a manager's approval for the caller
  bool confirm = false;
  int status = 200;
  std::string code = {};
  bool audited = false;
  bool approved = false;
};

// A kitchen-mode request accepted by a person passes the register's stock gate; a refusal takes
// the acceptance back with it.
TEST_F(ServiceRequestRoutes, AcceptStockPolicyMatrix) {
  const std::string sent = R"({"enabled":true,"deductOn":"sent","stockPolicy":")";
  const std::vector<AcceptPolicyCase> cases{
      {"allow_negative sends", sent + R"(allow_negative"})"},
      {"warn unconfirmed", sent + R"(warn"})", 'c', '-', false, 409, "insufficient_stock"},
      {"warn confirmed", sent + R"(warn"})", 'c', '-', true},
      {"block, cashier alone", sent + R"(block"})", 'c', '-', true, 403, "forbidden"},
      {"block, cashier with approval", sent + R"(block"})", 'c', 'v', false, 200, {}, true, true},
      {"block, manager", sent + R"(block"})", 'm', '-', false, 200, {}, true, false},
      {"taken when paid", R"({"enabled":true,"deductOn":"paid","stockPolicy":"block"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = "m" + std::to_string(n), d = "d" + std::to_string(n),
                      id = "q" + std::to_string(n++);
    table(t, t);
    tablet(d, t, "kitchen");
    pending_order(id, t, d);
    inventory(c.settings);
    // A case that sold the rice short took the dish off sale; each case starts on sale again.
    exec("UPDATE ingredient SET on_hand_milli = 50");
    exec("UPDATE product SET available = 1");
    std::optional<std::string> token;
    if (c.token == 'v') token = approval_for(cal_token_);
    const auto r =
        accept(id, c.who == 'm' ? mia_token_ : cal_token_,
               c.confirm ? std::optional<std::string>(R"({"confirmLowStock":true})") : std::nullopt,
               token);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_code(r), c.code);
    const bool went = c.status == 200;
    EXPECT_EQ(
        scalar<std::string>("SELECT status || ' ' || sent FROM service_request WHERE id = ?", id),
        went ? "accepted 1" : "pending 0");
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders WHERE table_id = ?", t),
              went ? 1 : 0);
    if (went) {
      EXPECT_TRUE(json(r).find("request")->find("sent")->as_bool());
      EXPECT_FALSE(json(r).find("order")->find("items")->as_array()[0].find("sentAt")->is_null());
    }
    if (c.code == "insufficient_stock") {
      EXPECT_EQ(message(r), "Some ingredients are running out");
      EXPECT_EQ(json(r).find("error")->find("details")->find("shortages")->as_array().size(), 1u);
    }
    if (c.code == "forbidden") {
      const Json refused = json(r);
      const Json* details = refused.find("error")->find("details");
      EXPECT_TRUE(details->find("overridable")->as_bool());
      EXPECT_EQ(details->find("permission")->as_string(), "sell_out_of_stock");
    }
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log a JOIN orders o"
                                   " ON o.id = a.entity_id WHERE a.action = 'stock.sold_short'"
                                   " AND o.table_id = ?",
                                   t),
              c.audited ? 1 : 0);
    if (c.approved) {
      EXPECT_EQ(scalar<std::string>("SELECT approved_by FROM audit_log WHERE action ="
                                    " 'stock.sold_short' ORDER BY rowid DESC LIMIT 1"),
                mia_);
    }
  }
}

// The body is optional: white space is none, `{}` is false, a bare word is 400; a cook is refused
// before the body is read.
TEST_F(ServiceRequestRoutes, AcceptBodyAndPermissionPrecedence) {
  exec(
      "INSERT INTO service_request (id, table_id, kind, created_at) VALUES"
      " ('a', 't1', 'call', 1), ('b', 't2', 'bill', 1)");
  const auto cook = accept("a", kit_token_, "not json");
  EXPECT_EQ(cook.status, 403);
  EXPECT_EQ(json(cook).find("error")->find("details")->find("permission")->as_string(),
            "take_orders");
  const auto word = accept("a", wes_token_, "hello");
  EXPECT_EQ(word.status, 400);
  EXPECT_EQ(error_code(word), "invalid_json");
  const auto wrong = accept("a", wes_token_, R"({"confirmLowStock":"true"})");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(error_code(wrong), "invalid_json");
  EXPECT_EQ(accept("a", wes_token_, "  \n").status, 200);
  EXPECT_EQ(accept("b", wes_token_, "{}").status, 200);
  const auto no_session = call({.method = Method::post, .path = "/service-requests/a/dismiss"});
  EXPECT_EQ(no_session.status, 401);
}

// Only JSON's four white-space characters make an empty body; any other byte, a form feed or a
// vertical tab among them, is read as JSON and refused when it is none.
TEST_F(ServiceRequestRoutes, AcceptBodyOfWhiteSpaceOnlyIsNoInput) {
  struct Case {
    std::string body;
    int status;
  };
  const std::vector<Case> cases{
      {"", 200},         {" ", 200},  {"\t", 200},   {"\n", 200}, {"\r", 200},
      {" \t\r\n ", 200}, {"\f", 400}, {" \f ", 400}, {"\v", 400}, {"\n{}\f", 400},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "w" + std::to_string(i);
    exec("INSERT INTO service_request (id, table_id, kind, created_at) VALUES ('" + id +
         "', 't1', 'call', 1)");
    const auto r = accept(id, wes_token_, cases[i].body);
    EXPECT_EQ(r.status, cases[i].status) << "case " << i << ": " << r.body;
    if (cases[i].status == 400) {
      EXPECT_EQ(error_code(r), "invalid_json") << "case " << i;
    }
  }
}

// A pending request left by a shortage is accepted by a waiter once confirmed.
TEST_F(ServiceRequestRoutes, APendingKitchenOrderIsAcceptedWithConfirmation) {
  inventory(R"({"enabled":true,"deductOn":"sent","stockPolicy":"warn"})");
  const auto filed =
      file(R"({"kind":"order","lines":[{"productId":"dish","quantity":1}]})", "tabk");
  ASSERT_EQ(json(filed).find("status")->as_string(), "pending");
  const std::string id = json(filed).find("id")->as_string();
  EXPECT_EQ(accept(id, wes_token_).status, 409);
  const auto r = accept(id, wes_token_, R"({"confirmLowStock":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(json(r).find("request")->find("sent")->as_bool());
  EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient"), -50);
}

TEST_F(ServiceRequestRoutes, DismissingOnceRecordsWhoAndWhen) {
  exec(
      "INSERT INTO service_request (id, table_id, kind, created_at) VALUES"
      " ('a', 't1', 'call', 1), ('b', 't2', 'bill', 1)");
  EXPECT_EQ(dismiss("a", kit_token_).status, 403);
  clock_.advance(3);
  const auto seq = last_seq();
  const auto r = dismiss("a", wes_token_);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = json(r);
  EXPECT_EQ(body.find("status")->as_string(), "dismissed");
  EXPECT_EQ(body.find("handledBy")->as_string(), wes_);
  EXPECT_EQ(body.find("handledByName")->as_string(), "Wes");
  EXPECT_EQ(number(*body.find("handledAt")), kT0 + 3);
  EXPECT_EQ(events_after(seq), std::vector<std::string>{"service_request.dismissed"});
  EXPECT_EQ(error_code(dismiss("a", wes_token_)), "request_handled");
  ASSERT_EQ(accept("b", wes_token_).status, 200);
  EXPECT_EQ(dismiss("b", wes_token_).status, 409);
  EXPECT_EQ(dismiss("nope", wes_token_).status, 404);
}

// Another device handles the request between the check and the change (a trigger plays it):
// 409, never 500.
TEST_F(ServiceRequestRoutes, ARaceAnswers409) {
  exec(
      "INSERT INTO service_request (id, table_id, kind, created_at) VALUES"
      " ('a', 't1', 'call', 1), ('b', 't2', 'bill', 1)");
  pending_order("o", "t1", "tab1");
  exec(
      "CREATE TRIGGER other_device AFTER INSERT ON orders BEGIN"
      " UPDATE service_request SET status = 'dismissed' WHERE id = 'o'; END");
  const auto raced = accept("o", wes_token_);
  EXPECT_EQ(raced.status, 409) << raced.body;
  EXPECT_EQ(error_code(raced), "request_handled");
  exec("DROP TRIGGER other_device");
  exec(
      "CREATE TRIGGER other_device BEFORE UPDATE OF status ON service_request"
      " WHEN NEW.status <> 'pending' AND OLD.status = 'pending' BEGIN"
      " UPDATE service_request SET status = 'accepted' WHERE id = OLD.id;"
      " SELECT RAISE(IGNORE); END");
  EXPECT_EQ(error_code(dismiss("a", wes_token_)), "request_handled");
  EXPECT_EQ(error_code(accept("b", wes_token_)), "request_handled");
}

struct LimitCase {
  std::string query;
  std::size_t count;
};

// At most the limit (default 100, kept within 1 to 500), oldest first; an unknown status is the
// query reader's 400; a cook may not look.
TEST_F(ServiceRequestRoutes, ListingLimitsAndFilters) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501)"
      " INSERT INTO service_request (id, table_id, kind, status, created_at)"
      " SELECT printf('r%04d', i), 't1', 'call', CASE WHEN i % 2 = 0 THEN 'dismissed'"
      " ELSE 'pending' END, 1000 - i FROM n");
  const std::vector<LimitCase> cases{
      {"", 100},
      {"limit=0", 1},
      {"limit=-5", 1},
      {"limit=600", 500},
      {"limit=7", 7},
      {"status=pending&limit=500", 251},
      {"status=accepted", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto r = list(c.query, wes_token_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json(r).as_array().size(), c.count);
  }
  const auto oldest = json(list("limit=2", wes_token_));
  EXPECT_EQ(oldest.as_array()[0].find("id")->as_string(), "r0501");
  EXPECT_EQ(oldest.as_array()[1].find("id")->as_string(), "r0500");
  EXPECT_EQ(list("status=open", wes_token_).status, 400);
  EXPECT_EQ(list("", kit_token_).status, 403);
}

// The four operations as the document publishes them: filing alone takes a tablet's token by
// itself, the accept body is optional, the list's parameters and the accept answer's nullable
// order carry their texts.
TEST(ServiceRequestDocument, OperationsAsPublished) {
  RouteTable table;
  routes::add_service_requests(table);
  const Json doc = openapi::document(table.routes());
  const Json& paths = *doc.find("paths");
  const Json& create = *paths.find("/service-requests")->find("post");
  EXPECT_EQ(core::json::to_compact(*create.find("security")),
            R"([{"device_token":[]},{"device_token":[],"staff_session":[]}])");
  EXPECT_EQ(create.find("operationId")->as_string(), "createServiceRequest");
  EXPECT_EQ(create.find("tags")->as_array()[0].as_string(), "service");
  // The route's own texts follow the frame's refusals under the same status.
  const std::string unpriced =
      create.find("responses")->find("422")->find("description")->as_string();
  EXPECT_EQ(unpriced,
            "`idempotency_key_reused` (the key was used for a different request); `invalid_body` "
            "(JSON that is not the body's record); `validation_failed` / `invalid_line` (sold "
            "out, closed work area\xe2\x80\xa6)");
  EXPECT_EQ(core::json::to_compact(*create.find("requestBody")),
            R"({"content":{"application/json":{"schema":{"$ref":)"
            R"("#/components/schemas/ServiceRequestInput"}}},"required":true})");

  const Json& list = *paths.find("/service-requests")->find("get");
  EXPECT_EQ(core::json::to_compact(*list.find("security")),
            R"([{"device_token":[],"staff_session":[]}])");
  EXPECT_EQ(core::json::to_compact(*list.find("parameters")),
            R"([{"name":"status","in":"query","description":"`pending` (the inbox), `accepted` or )"
            R"(`dismissed`; omit for all.","required":false,"schema":{"oneOf":[{"$ref":)"
            R"("#/components/schemas/ServiceStatus"},{"type":"null"}]}},{"name":"limit",)"
            R"("in":"query","description":"At most this many, oldest first (default 100, max )"
            R"(500).","required":false,"schema":{"type":["integer","null"],"format":"int64"}}])");

  const Json& accept = *paths.find("/service-requests/{id}/accept")->find("post");
  EXPECT_EQ(core::json::to_compact(*accept.find("requestBody")),
            R"({"description":"Optional","content":{"application/json":{"schema":{"oneOf":[)"
            R"({"$ref":"#/components/schemas/SendInput"},{"type":"null"}]}}}})");
  EXPECT_TRUE(
      accept.find("responses")
          ->find("409")
          ->find("description")
          ->as_string()
          .ends_with("; `request_handled`, `insufficient_stock`, `table_occupied`\xe2\x80\xa6"));

  const Json& schemas = *doc.find("components")->find("schemas");
  EXPECT_EQ(core::json::to_compact(*schemas.find("AcceptResult")),
            R"({"type":"object","required":["request","printErrors"],"properties":{"order":)"
            R"({"oneOf":[{"$ref":"#/components/schemas/Order","description":"`order` requests: )"
            R"(the table's order with the new lines."},{"type":"null"}]},"printErrors":{"type":)"
            R"("array","items":{"$ref":"#/components/schemas/PrintFailure"},"description":)"
            R"("Kitchen printers that failed (when the lines were sent)."},"request":{"$ref":)"
            R"("#/components/schemas/ServiceRequest"}}})");
  EXPECT_EQ(core::json::to_compact(*schemas.find("ServiceRequest")->find("required")),
            R"(["id","tableId","tableName","kind","lines","items","status","sent","createdAt"])");
  EXPECT_EQ(core::json::to_compact(*schemas.find("ServiceStatus")),
            R"({"type":"string","enum":["pending","accepted","dismissed"]})");
}

}  // namespace
}  // namespace kelpo::hub
