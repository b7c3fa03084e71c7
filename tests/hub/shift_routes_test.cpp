#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/loopback_printer.hpp"
#include "hub/errors/shifts.hpp"
#include "hub/routes/reports.hpp"
#include "hub/routes/shifts.hpp"
#include "staff_hub_fixture.hpp"
#include "store/store.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

// 2026-10-10 in a zone six hours behind UTC all year (America/Regina).
constexpr std::int64_t kDayStart = 1'791'612'000'000;  // 00:00 local
constexpr std::int64_t kOpenAt = 1'791'644'400'000;    // 09:00
constexpr std::int64_t k1015 = 1'791'648'900'000;
constexpr std::int64_t k1100 = 1'791'651'600'000;
constexpr std::int64_t k1340 = 1'791'661'200'000;
constexpr std::int64_t k1500 = 1'791'666'000'000;
constexpr std::int64_t kNextDay = 1'791'698'400'000;
constexpr std::int64_t kHour = 3'600'000;

// A JSON integer of either sign (the reader keeps non-negative numbers unsigned).
std::int64_t num(const Json* j) {
  if (j == nullptr) return -999'999;
  return j->kind() == Json::Kind::signed_integer ? j->as_signed()
                                                 : static_cast<std::int64_t>(j->as_unsigned());
}

class ShiftRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_shifts(table);
    routes::add_reports(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'America/Regina', 'en-US', "
        "0, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO category (id, name, color, created_at) VALUES ('c2', 'Drinks', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p1', 'c1', 'Taco', 1000, 1, 1), ('p2', 'c2', 'Soda', 500, 1, 1)");
    exec("INSERT INTO area (id, name) VALUES ('a', 'Patio')");
    exec("INSERT INTO dining_table (id, area_id, name) VALUES ('t4', 'a', 'Terrace, 4')");
    cal_ = add_staff("Cal", "cashier");
    ann_ = add_staff("=Ann \"Jo\"", "waiter", "4444");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    at(kOpenAt);
  }

  // Moves the pinned clock and signs both in again, so no session has idled out.
  void at(std::int64_t ms) {
    clock_.set(ms);
    cal_token_ = sign_in(cal_);
    mia_token_ = sign_in(mia_, kManagerPin);
  }

  Response post(const std::string& path, const std::string& body, const std::string& session,
                std::optional<std::string> override_token = std::nullopt) {
    return call({.method = Method::post,
                 .path = path,
                 .body = body,
                 .session = session,
                 .override_token = std::move(override_token)});
  }

  // Opens shift 1 at 09:00 with 100.00, sells two orders and voids a third, takes a cash and a
  // card payment, gives 5.00 back in cash and moves cash in and out of the drawer.
  std::string seed_day() {
    at(kOpenAt);
    auto opened = post("/shifts", R"({"openingFloatCents":10000})", cal_token_);
    EXPECT_EQ(opened.status, 201) << opened.body;
    shift_ = json(opened).find("id")->as_string();
    exec(
        "INSERT INTO orders (id, number, type, status, table_id, staff_id, subtotal_cents, "
        "discount_cents, tax_cents, total_cents, tip_cents, refunded_cents, paid_cents, "
        "created_at, updated_at, closed_at, shift_id) VALUES "
        "('o1', '1', 'dine_in', 'paid', 't4', ?1, 2500, 0, 400, 2900, 300, 500, 2400, ?3, ?3, "
        "?3, ?6),"
        "('o2', '2', 'takeout', 'paid', NULL, ?2, 1000, 100, 144, 1044, 100, 0, 1044, ?5, ?5, "
        "?5, ?6),"
        "('o3', '3', 'takeout', 'voided', NULL, ?1, 500, 0, 0, 500, 0, 0, 0, ?4, ?4, ?4, ?6)",
        cal_, ann_, k1015, k1100, k1340, shift_);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, discount_cents, tax_cents, sort, voided_at) VALUES "
        "('i1', 'o1', 'p1', 'Taco', 2, 1000, 2000, 0, 320, 0, NULL),"
        "('i2', 'o1', 'p2', 'Soda', 1, 500, 500, 0, 80, 1, NULL),"
        "('i3', 'o2', 'p1', 'Taco', 1, 1000, 1000, 100, 144, 0, NULL),"
        "('i4', 'o3', 'p2', 'Soda', 1, 500, 500, 0, 0, 0, ?1)",
        k1100);
    exec(
        "INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents, "
        "created_at, shift_id) VALUES ('pay1', 'o1', 'cash', 2900, 300, 3200, ?1, ?3),"
        "('pay2', 'o2', 'card', 1044, 100, 1144, ?2, ?3)",
        k1015, k1340, shift_);
    exec(
        "INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, created_at, "
        "shift_id) VALUES ('r1', 'pay1', 'o1', 500, 'Cold', ?1, ?2)",
        k1340, shift_);
    at(k1100);
    EXPECT_EQ(post("/shifts/" + shift_ + "/cash-movements",
                   R"({"kind":"in","amountCents":2000,"reason":"  Change  "})", cal_token_)
                  .status,
              201);
    at(k1100);  // the same millisecond: listed in the order written
    EXPECT_EQ(post("/shifts/" + shift_ + "/cash-movements",
                   R"({"kind":"out","amountCents":1500,"reason":"Supplier"})", cal_token_)
                  .status,
              201);
    return shift_;
  }

  // The report of the seeded day, worked by hand: net 25.00 + 9.00, Food 20.00 + 9.00, the
  // drawer 100.00 + 29.00 + 3.00 - 5.00 + 20.00 - 15.00 = 132.00.
  std::string golden_report(const std::string& kind, const std::string& shift_tail,
                            const std::string& drawer_tail, std::int64_t generated) {
    const std::string shift_json = R"({"id":")" + shift_ + R"(","number":1,"openedBy":")" + cal_ +
                                   R"(","openedByName":"Cal",)" + shift_tail;
    return R"({"kind":")" + kind + R"(","shift":)" + shift_json + R"(,"movements":[{"id":")" +
           movement_ids()[0] +
           R"(","kind":"in","amountCents":2000,"reason":"Change","staffName":"Cal","createdAt":)" +
           std::to_string(k1100) + R"(},{"id":")" + movement_ids()[1] +
           R"(","kind":"out","amountCents":1500,"reason":"Supplier","staffName":"Cal","createdAt":)" +
           std::to_string(k1100) + R"(}],"generatedAt":)" + std::to_string(generated) +
           R"(,"sales":{"orders":2,"grossCents":3500,"discountCents":100,"netCents":3400,)"
           R"("taxCents":544,"totalCents":3944,"averageTicketCents":1972},)"
           R"("methods":[{"method":"cash","count":1,"amountCents":2900,"tipCents":300,)"
           R"("refundedCents":500},{"method":"card","count":1,"amountCents":1044,"tipCents":100,)"
           R"("refundedCents":0}],)"
           R"("drawer":{"openingFloatCents":10000,"cashSalesCents":2900,"cashTipsCents":300,)"
           R"("cashRefundsCents":500,"cashInCents":2000,"cashOutCents":1500,"expectedCents":13200,)" +
           drawer_tail +
           R"(},"byCategory":[{"label":"Food","quantity":3,"netCents":2900},)"
           R"({"label":"Drinks","quantity":1,"netCents":500}],)"
           R"("byProduct":[{"label":"Taco","quantity":3,"netCents":2900},)"
           R"({"label":"Soda","quantity":1,"netCents":500}],)"
           R"("byStaff":[{"label":"Cal","quantity":1,"netCents":2500},)"
           R"({"label":"=Ann \"Jo\"","quantity":1,"netCents":900}],)"
           R"("byHour":[{"label":"10","quantity":1,"netCents":2500},)"
           R"({"label":"13","quantity":1,"netCents":900}],)"
           R"("byDay":[{"label":"2026-10-10","quantity":2,"netCents":3400}],)"
           R"("voids":{"items":1,"itemsCents":500,"orders":1},"tipsCents":400})";
  }

  std::vector<std::string> movement_ids() {
    std::vector<std::string> ids;
    ids.push_back(scalar<std::string>(
        "SELECT id FROM cash_movement WHERE kind = 'in' AND shift_id = ?", shift_));
    ids.push_back(scalar<std::string>(
        "SELECT id FROM cash_movement WHERE kind = 'out' AND shift_id = ?", shift_));
    return ids;
  }

  std::string manager_token_for(const char* permission) {
    auto r = post("/overrides",
                  R"({"approverId":")" + mia_ + R"(","pin":")" + kManagerPin +
                      R"(","permission":")" + permission + R"("})",
                  cal_token_);
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("overrideToken")->as_string();
  }

  std::string cal_, ann_, mia_, cal_token_, mia_token_, shift_;
};

TEST_F(ShiftRoutes, OpeningTheCurrentShiftAndTheMoneyGuard) {
  auto none = call({.path = "/shifts/current", .session = cal_token_});
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, R"({"shift":null,"movements":[]})");
  {
    auto db = store().acquire();
    ASSERT_TRUE(db);
    auto guard = error::require_open_shift(*db);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().status, 409);
    EXPECT_EQ(guard.error().code, "no_open_shift");
  }

  const std::string ann_token = sign_in(ann_, "4444");
  struct Case {
    const char* name;
    std::string session;
    std::string body;
    int status;
    std::string code;
  };
  const std::vector<Case> cases{
      {"waiter, even with a bad float", ann_token, R"({"openingFloatCents":-1})", 403, "forbidden"},
      {"float below 0", cal_token_, R"({"openingFloatCents":-1})", 422, "validation_failed"},
      {"float above the limit", cal_token_, R"({"openingFloatCents":100000001})", 422,
       "validation_failed"},
      {"no float", cal_token_, R"({})", 422, "invalid_body"},
      {"the limit itself", cal_token_, R"({"openingFloatCents":100000000})", 201, ""},
      {"a second open shift", cal_token_, R"({"openingFloatCents":0})", 409, "shift_already_open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post("/shifts", c.body, c.session);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.code.empty()) EXPECT_EQ(error_code(r), c.code);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM shift"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT number FROM shift"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = 'shift.opened'"), 1);
  {
    auto db = store().acquire();
    ASSERT_TRUE(db);
    EXPECT_TRUE(error::require_open_shift(*db));
  }
  auto current = json(call({.path = "/shifts/current", .session = ann_token}));
  EXPECT_EQ(num(current.find("shift")->find("openingFloatCents")), 100'000'000);
  EXPECT_EQ(current.find("shift")->find("closedAt")->is_null(), true);

  // The list is for report readers, and its limit is kept within 1 to 100.
  EXPECT_EQ(call({.path = "/shifts", .session = cal_token_}).status, 403);
  auto listed = call({.path = "/shifts", .session = mia_token_, .query = "limit=0"});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(json(listed).as_array().size(), 1u);
  EXPECT_EQ(call({.path = "/shifts", .session = mia_token_, .query = "limit=x"}).status, 400);
}

TEST_F(ShiftRoutes, CashMovementRules) {
  seed_day();
  struct Case {
    const char* name;
    std::string shift;
    std::string body;
    int status;
    std::vector<std::string> fields;
  };
  const std::string reason121(121, 'r');
  const std::vector<Case> cases{
      {"zero and a blank reason",
       shift_,
       R"({"kind":"in","amountCents":0,"reason":"  "})",
       422,
       {"amountCents", "reason"}},
      {"too long a reason",
       shift_,
       R"({"kind":"out","amountCents":5,"reason":")" + reason121 + R"("})",
       422,
       {"reason"}},
      {"above the limit",
       shift_,
       R"({"kind":"in","amountCents":100000001,"reason":"x"})",
       422,
       {"amountCents"}},
      {"unknown shift", "nope", R"({"kind":"in","amountCents":1,"reason":"x"})", 404, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post("/shifts/" + c.shift + "/cash-movements", c.body, cal_token_);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 422) {
      std::vector<std::string> fields;
      const Json answer = json(r);
      for (const auto& f : answer.find("error")->find("details")->find("fields")->as_array()) {
        fields.push_back(f.find("field")->as_string());
      }
      EXPECT_EQ(fields, c.fields);
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM cash_movement"), 2);
  EXPECT_EQ(scalar<std::string>("SELECT reason FROM cash_movement WHERE kind = 'in'"), "Change");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = 'shift.cash_movement'"),
            2);
}

TEST_F(ShiftRoutes, XReportThenCloseToTheZReport) {
  seed_day();
  at(k1500);
  const std::string open_tail =
      R"("closedBy":null,"closedByName":null,"openingFloatCents":10000,)"
      R"("expectedCashCents":null,"countedCashCents":null,"notes":null,"openedAt":)" +
      std::to_string(kOpenAt) + R"(,"closedAt":null})";
  auto x = call({.path = "/shifts/" + shift_ + "/report", .session = mia_token_});
  ASSERT_EQ(x.status, 200) << x.body;
  EXPECT_EQ(x.body,
            golden_report("X", open_tail, R"("countedCents":null,"overShortCents":null)", k1500));

  // A cashier needs a manager's approval for reports and the close; the approval is spent once.
  auto refused = call({.path = "/shifts/" + shift_ + "/report", .session = cal_token_});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(json(refused).find("error")->find("details")->find("permission")->as_string(),
            "close_shift");

  // Counts cannot be written yet, so a close carrying them is refused whole.
  auto with_counts = post("/shifts/" + shift_ + "/close",
                          R"({"countedCashCents":13000,"ingredientCounts":[)"
                          R"({"ingredientId":"x","countedMilli":5}]})",
                          mia_token_);
  EXPECT_EQ(with_counts.status, 422);
  EXPECT_EQ(json(with_counts)
                .find("error")
                ->find("details")
                ->find("fields")
                ->as_array()[0]
                .find("field")
                ->as_string(),
            "ingredientCounts");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM shift WHERE closed_at IS NULL"), 1);

  at(k1500 + kHour);
  const std::string token = manager_token_for("close_shift");
  auto z = post("/shifts/" + shift_ + "/close", R"({"countedCashCents":13000,"notes":"   "})",
                cal_token_, token);
  ASSERT_EQ(z.status, 200) << z.body;
  const std::string closed_tail =
      R"("closedBy":")" + cal_ +
      R"(","closedByName":"Cal","openingFloatCents":10000,)"
      R"("expectedCashCents":13200,"countedCashCents":13000,"notes":null,"openedAt":)" +
      std::to_string(kOpenAt) + R"(,"closedAt":)" + std::to_string(k1500 + kHour) + "}";
  const std::string z_golden = golden_report(
      "Z", closed_tail, R"("countedCents":13000,"overShortCents":-200)", k1500 + kHour);
  EXPECT_EQ(z.body, z_golden);
  EXPECT_EQ(scalar<std::string>("SELECT approved_by FROM audit_log WHERE action = 'shift.closed'"),
            mia_);
  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = 'shift.closed'"),
            R"({"countedCents":13000,"expectedCents":13200,"number":1,"overShortCents":-200})");

  // Closed once: a second close and new movements are refused; the report stays the Z report.
  EXPECT_EQ(
      error_code(post("/shifts/" + shift_ + "/close", R"({"countedCashCents":1})", mia_token_)),
      "shift_closed");
  EXPECT_EQ(error_code(post("/shifts/" + shift_ + "/cash-movements",
                            R"({"kind":"in","amountCents":1,"reason":"x"})", cal_token_)),
            "shift_closed");
  auto again = call({.path = "/shifts/" + shift_ + "/report", .session = mia_token_});
  EXPECT_EQ(again.body, z_golden);
  EXPECT_EQ(error_code(call({.path = "/shifts/nope/report", .session = mia_token_})), "not_found");
  // No printer at all: nothing to print on.
  EXPECT_EQ(error_code(post("/shifts/" + shift_ + "/report/print", "", mia_token_)),
            "no_receipt_printer");
}

// The report is read on a snapshot of a read connection: a write holding the writer meanwhile (a
// register's order in flight) does not hold it up. A cashier's manager token is spent only when
// the report is answered, and once.
TEST_F(ShiftRoutes, TheReportWaitsForNoWriterAndSpendsATokenOnlyWhenAnswered) {
  seed_day();
  at(k1500);
  {
    auto held = held_store().begin();
    ASSERT_TRUE(held) << held.error().text();
    auto x = call({.path = "/shifts/" + shift_ + "/report", .session = mia_token_});
    EXPECT_EQ(x.status, 200) << x.body;
  }
  const std::string token = manager_token_for("close_shift");
  auto unknown =
      call({.path = "/shifts/nope/report", .session = cal_token_, .override_token = token});
  EXPECT_EQ(error_code(unknown), "not_found");
  auto answered = call(
      {.path = "/shifts/" + shift_ + "/report", .session = cal_token_, .override_token = token});
  EXPECT_EQ(answered.status, 200) << answered.body;
  auto again = call(
      {.path = "/shifts/" + shift_ + "/report", .session = cal_token_, .override_token = token});
  EXPECT_EQ(again.status, 403) << again.body;
}

// Two printed columns on a 48-character line (80 mm paper).
std::string columns48(const std::string& left, const std::string& right) {
  return left + std::string(48 - left.size() - right.size(), ' ') + right + "\n";
}

TEST_F(ShiftRoutes, PrintingTheReportXWhileOpenZOnceClosedAnd503ForADeadPrinter) {
  seed_day();
  devices::testing::LoopbackPrinter printer;
  exec(
      "INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, created_at, "
      "updated_at) VALUES ('pr', 'Caja', 'network', ?, 80, 1, 1, 1)",
      "127.0.0.1:" + std::to_string(printer.port()));
  at(k1500);
  const std::string print_path = "/shifts/" + shift_ + "/report/print";
  const auto events = scalar<std::int64_t>("SELECT COUNT(*) FROM event");
  const auto audits = scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log");
  auto x = post(print_path, "", mia_token_);
  ASSERT_EQ(x.status, 204) << x.body;
  EXPECT_TRUE(x.body.empty());
  // Printing writes nothing: no event and no audit row.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event"), events);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log"), audits);

  const std::string token = manager_token_for("close_shift");
  ASSERT_EQ(post("/shifts/" + shift_ + "/close", R"({"countedCashCents":13000})", cal_token_, token)
                .status,
            200);
  EXPECT_EQ(post(print_path, "", mia_token_).status, 204);

  const auto received = printer.received(2);
  ASSERT_EQ(received.size(), 2u);
  const std::string x_text(received[0].begin(), received[0].end());
  const std::string z_text(received[1].begin(), received[1].end());
  // The figures worked by hand for the seeded day: net 34.00, drawer 132.00, counted 130.00.
  for (const std::string& line : {std::string("X REPORT #1\n"), columns48("Net sales", "$34.00"),
                                  columns48("Expected in drawer", "$132.00")}) {
    EXPECT_NE(x_text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(x_text.find("Counted"), std::string::npos);
  for (const std::string& line : {std::string("Z REPORT #1\n"), columns48("Net sales", "$34.00"),
                                  columns48("Counted", "$130.00")}) {
    EXPECT_NE(z_text.find(line), std::string::npos) << line;
  }

  // A cashier prints with a manager's approval, which is spent even when the printer fails.
  const devices::testing::DeadPort closed;
  exec("UPDATE printer SET address = ? WHERE id = 'pr'",
       "127.0.0.1:" + std::to_string(closed.port()));
  const std::string spent = manager_token_for("close_shift");
  auto dead = post(print_path, "", cal_token_, spent);
  ASSERT_EQ(dead.status, 503) << dead.body;
  EXPECT_EQ(error_code(dead), "printer_error");
  EXPECT_TRUE(
      json(dead).find("error")->find("message")->as_string().starts_with("Caja didn't print: "))
      << dead.body;
  EXPECT_EQ(post(print_path, "", cal_token_, spent).status, 403);
  EXPECT_EQ(printer.received(2).size(), 2u);
}

TEST_F(ShiftRoutes, SalesReportOfAPeriod) {
  seed_day();
  struct Case {
    const char* name;
    std::string session;
    std::string query;
    int status;
  };
  const std::vector<Case> cases{
      {"cashier", cal_token_, "from=0&to=1", 403},
      {"to equal to from", mia_token_, "from=5&to=5", 422},
      {"no to", mia_token_, "from=5", 400},
      {"from not a number", mia_token_, "from=x&to=5", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call({.path = "/reports/sales", .session = c.session, .query = c.query});
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  // The order closed exactly at `to` is left out; the one at `from` counts.
  auto day = call({.path = "/reports/sales",
                   .session = mia_token_,
                   .query = "from=" + std::to_string(k1015) + "&to=" + std::to_string(k1340)});
  ASSERT_EQ(day.status, 200) << day.body;
  const Json report = json(day);
  EXPECT_EQ(num(report.find("from")), k1015);
  EXPECT_EQ(num(report.find("sales")->find("orders")), 1);
  EXPECT_EQ(num(report.find("sales")->find("netCents")), 2500);
  // A period has no float or movements; its payments count by their own time.
  const Json* drawer = report.find("drawer");
  EXPECT_EQ(num(drawer->find("openingFloatCents")), 0);
  EXPECT_EQ(num(drawer->find("cashInCents")), 0);
  EXPECT_EQ(num(drawer->find("expectedCents")), 2900 + 300);
  EXPECT_TRUE(drawer->find("countedCents")->is_null());
}

TEST_F(ShiftRoutes, SalesExportIsByteExact) {
  seed_day();
  const std::string period =
      "from=" + std::to_string(kDayStart) + "&to=" + std::to_string(kNextDay);
  auto orders = call(
      {.path = "/reports/sales/export", .session = mia_token_, .query = period + "&kind=orders"});
  ASSERT_EQ(orders.status, 200) << orders.body;
  EXPECT_EQ(orders.headers.find("content-type").value_or(""), "text/csv; charset=utf-8");
  EXPECT_EQ(orders.headers.find("content-disposition").value_or(""),
            "attachment; filename=\"kelpo-orders.csv\"");
  EXPECT_EQ(orders.body,
            "\xEF\xBB\xBF"
            "order,closed_at,status,type,table,staff,subtotal,discount,tax,total,tip,refunded,"
            "cash,card\r\n"
            "1,2026-10-10 10:15,paid,dine_in,\"Terrace, 4\",Cal,25.00,0.00,4.00,29.00,3.00,5.00,"
            "29.00,0.00\r\n"
            "3,2026-10-10 11:00,voided,takeout,,Cal,5.00,0.00,0.00,5.00,0.00,0.00,0.00,0.00\r\n"
            "2,2026-10-10 13:40,paid,takeout,,\"'=Ann \"\"Jo\"\"\",10.00,1.00,1.44,10.44,1.00,"
            "0.00,0.00,10.44\r\n");

  struct Case {
    std::string kind;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"products", 200,
       "\xEF\xBB\xBFproduct,quantity,net_sales\r\nTaco,3,29.00\r\nSoda,1,5.00\r\n"},
      {"staff", 200,
       "\xEF\xBB\xBFstaff,quantity,net_sales\r\nCal,1,25.00\r\n\"'=Ann \"\"Jo\"\"\",1,9.00\r\n"},
      {"hours", 200, "\xEF\xBB\xBFhour,quantity,net_sales\r\n10,1,25.00\r\n13,1,9.00\r\n"},
      {"Orders", 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto r = call({.path = "/reports/sales/export",
                   .session = mia_token_,
                   .query = period + "&kind=" + c.kind});
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(call({.path = "/reports/sales/export", .session = mia_token_, .query = period}).status,
            400);
}

TEST_F(ShiftRoutes, DashboardSixHoursBehindUtc) {
  seed_day();
  // Last week's Saturday: one sale before this time of day, one a millisecond after it.
  exec(
      "INSERT INTO orders (id, number, type, status, staff_id, subtotal_cents, total_cents, "
      "created_at, updated_at, closed_at) VALUES "
      "('w1', '1', 'takeout', 'paid', ?1, 700, 700, ?2, ?2, ?2),"
      "('w2', '2', 'takeout', 'paid', ?1, 300, 300, ?3, ?3, ?3)",
      cal_, k1500 - 7 * 24 * kHour - kHour, k1500 - 7 * 24 * kHour + 1);
  exec(
      "INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, paid_cents, "
      "created_at, updated_at) VALUES ('open1', '9', 'dine_in', 'open', 5000, 5000, 1000, 1, 1),"
      "('open2', '10', 'takeout', 'open', 3000, 3000, 0, 1, 1)");
  exec(
      "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, low_stock_milli, created_at, "
      "updated_at) VALUES ('g1', 'Beans', 'g', 500, 500, 1, 1), ('g2', 'Rice', 'g', 500, 499, 1, "
      "1), ('g3', 'Salt', 'g', -5, NULL, 1, 1)");
  at(k1500);
  EXPECT_EQ(call({.path = "/reports/dashboard", .session = cal_token_}).status, 403);
  auto r = call({.path = "/reports/dashboard", .session = mia_token_});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json d = json(r);
  EXPECT_EQ(num(d.find("dayStart")), kDayStart);
  EXPECT_EQ(num(d.find("today")->find("totalCents")), 3944);
  EXPECT_EQ(num(d.find("tipsCents")), 400);
  EXPECT_EQ(num(d.find("previous")->find("orders")), 1);
  EXPECT_EQ(num(d.find("previous")->find("totalCents")), 700);
  std::vector<std::string> hours;
  for (const auto& h : d.find("previousByHour")->as_array()) {
    hours.push_back(h.find("label")->as_string());
  }
  EXPECT_EQ(hours, (std::vector<std::string>{"14", "15"}));
  std::vector<std::string> days;
  for (const auto& line : d.find("lastDays")->as_array()) {
    days.push_back(line.find("label")->as_string() + ":" +
                   std::to_string(num(line.find("netCents"))));
  }
  EXPECT_EQ(days, (std::vector<std::string>{"2026-10-04:0", "2026-10-05:0", "2026-10-06:0",
                                            "2026-10-07:0", "2026-10-08:0", "2026-10-09:0",
                                            "2026-10-10:3400"}));
  EXPECT_EQ(num(d.find("openOrders")), 2);
  EXPECT_EQ(num(d.find("openOrdersCents")), 7000);
  ASSERT_EQ(d.find("lowStock")->as_array().size(), 1u);
  EXPECT_EQ(d.find("lowStock")->as_array()[0].find("name")->as_string(), "Beans");
  EXPECT_EQ(num(d.find("shift")->find("number")), 1);
}

// Last week's day runs from the start of the local date seven back to the start of the date six
// back; the last seven days begin where it ends. Each paid order lands on its side of each edge,
// a voided one on none.
TEST_F(ShiftRoutes, DashboardSplitsLastWeekAtItsDayEdges) {
  constexpr std::int64_t kWeekStart = kDayStart - 7 * 24 * kHour;  // 2026-10-03 00:00 local
  constexpr std::int64_t kWeekNext = kDayStart - 6 * 24 * kHour;   // 2026-10-04 00:00 local
  exec(
      "INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, created_at, "
      "updated_at, closed_at) VALUES "
      "('before', '1', 'takeout', 'paid', 1, 1, ?1, ?1, ?1),"
      "('first', '2', 'takeout', 'paid', 2, 2, ?2, ?2, ?2),"
      "('last', '3', 'takeout', 'paid', 4, 4, ?3, ?3, ?3),"
      "('next', '4', 'takeout', 'paid', 8, 8, ?4, ?4, ?4),"
      "('voided', '5', 'takeout', 'voided', 16, 16, ?2, ?2, ?2)",
      kWeekStart - 1, kWeekStart, kWeekNext - 1, kWeekNext);
  at(k1500);
  auto r = call({.path = "/reports/dashboard", .session = mia_token_});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json d = json(r);
  const auto lines = [&d](const char* name) {
    std::vector<std::string> out;
    for (const auto& line : d.find(name)->as_array()) {
      out.push_back(line.find("label")->as_string() + ":" +
                    std::to_string(num(line.find("netCents"))));
    }
    return out;
  };
  // Last week up to this time of day holds only its first order; its whole day holds both.
  EXPECT_EQ(num(d.find("previous")->find("orders")), 1);
  EXPECT_EQ(num(d.find("previous")->find("totalCents")), 2);
  EXPECT_EQ(lines("previousByHour"), (std::vector<std::string>{"00:2", "23:4"}));
  EXPECT_EQ(lines("lastDays"), (std::vector<std::string>{
                                   "2026-10-04:8", "2026-10-05:0", "2026-10-06:0", "2026-10-07:0",
                                   "2026-10-08:0", "2026-10-09:0", "2026-10-10:0"}));
  EXPECT_EQ(num(d.find("today")->find("orders")), 0);
}

// Havana skips midnight on 2026-03-08: clocks go from 23:59:59 straight to 01:00.
TEST_F(ShiftRoutes, DashboardAcrossAMidnightSkippedByDaylightSaving) {
  exec("UPDATE location SET timezone = 'America/Havana'");
  constexpr std::int64_t kSkippedDayStart = 1'772'946'000'000;  // 2026-03-08 05:00 UTC, 01:00
  constexpr std::int64_t kSale = 1'772'974'800'000;             // 2026-03-08 09:00 local
  exec(
      "INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, created_at, "
      "updated_at, closed_at) VALUES ('h1', '1', 'takeout', 'paid', 800, 800, ?1, ?1, ?1)",
      kSale);
  struct Case {
    const char* name;
    std::int64_t now;
    std::int64_t day_start;
    std::string first_day;
    std::string last_day;
    std::int64_t today_orders;
  };
  const std::vector<Case> cases{
      {"the short day itself, 10:00", 1'772'978'400'000, kSkippedDayStart, "2026-03-02",
       "2026-03-08", 1},
      {"half an hour into the next day", 1'773'030'600'000, 1'773'028'800'000, "2026-03-03",
       "2026-03-09", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.now);
    auto r = call({.path = "/reports/dashboard", .session = mia_token_});
    ASSERT_EQ(r.status, 200) << r.body;
    const Json d = json(r);
    EXPECT_EQ(num(d.find("dayStart")), c.day_start);
    EXPECT_EQ(num(d.find("today")->find("orders")), c.today_orders);
    const auto& last = d.find("lastDays")->as_array();
    ASSERT_EQ(last.size(), 7u);
    EXPECT_EQ(last.front().find("label")->as_string(), c.first_day);
    EXPECT_EQ(last.back().find("label")->as_string(), c.last_day);
    std::int64_t on_the_short_day = -1;
    for (const auto& line : last) {
      if (line.find("label")->as_string() == "2026-03-08") {
        on_the_short_day = num(line.find("netCents"));
      }
    }
    EXPECT_EQ(on_the_short_day, 800);
  }
}

}  // namespace
}  // namespace kelpo::hub
