#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/loopback_printer.hpp"
#include "hub/routes/order_send.hpp"
#include "hub/routes/orders.hpp"
#include "hub/staff_hub_fixture.hpp"
#include "store/store.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

std::int64_t number(const Json& value) {
  return value.kind() == Json::Kind::unsigned_integer
             ? static_cast<std::int64_t>(value.as_unsigned())
             : value.as_signed();
}

// A dish of 100 g of rice; rice on hand as each case sets it. A cashier (no
// `sell_out_of_stock`), a second cashier and a manager (who holds it) are signed in.
class OrderSendRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_orders(table);
    routes::add_order_send(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    cal_ = add_staff("Cal", "cashier");
    cid_ = add_staff("Cid", "cashier");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    cal_token_ = sign_in(cal_);
    cid_token_ = sign_in(cid_);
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
  }

  // An open order "<id>" with one unsent line "<id>-1" of the dish.
  void order(const std::string& id) {
    exec(
        "INSERT INTO orders (id, number, type, status, created_at, updated_at) "
        "VALUES (?, '12', 'takeout', 'open', 1, 1)",
        id);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents) VALUES (?, ?, 'dish', 'Dish', 1, 100, 100, "
        "0)",
        id + "-1", id);
  }
  void inventory(const std::string& settings) {
    exec("INSERT OR REPLACE INTO setting (key, value) VALUES ('inventory', ?)", settings);
  }
  // A manager's approval of `sell_out_of_stock` for the person signed in with `session`.
  std::string approval_for(const std::string& session) {
    auto r = call({.method = Method::post,
                   .path = "/overrides",
                   .body = R"({"approverId":")" + mia_ + R"(","pin":")" + kManagerPin +
                           R"(","permission":"sell_out_of_stock"})",
                   .session = session});
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("overrideToken")->as_string();
  }
  Response send(const std::string& order_id, const std::string& session,
                const std::string& body = "{}", std::optional<std::string> token = std::nullopt) {
    return call({.method = Method::post,
                 .path = "/orders/" + order_id + "/send",
                 .body = body,
                 .session = session,
                 .override_token = std::move(token)});
  }
  std::int64_t count(const std::string& sql, const std::string& arg) {
    return scalar<std::int64_t>(sql, arg);
  }

  std::string cal_, cid_, mia_, cal_token_, cid_token_, mia_token_;
};

struct PolicyCase {
  const char* name;
  std::string settings;                   // the `inventory` setting
  std::optional<std::string> own_policy;  // the rice's own policy
  char who = 'c';                         // c: cashier, m: manager
  char token = '-';                       // -: none, v: an approval for the caller, o: for another
  bool confirm = false;
  int status = 200;
  std::string code = {};
  bool audited = false;   // a "stock.sold_short" row
  bool approved = false;  //   naming the manager as approver
  bool deducted = true;   // the rice went down by 100
};

TEST_F(OrderSendRoutes, StockPolicyMatrix) {
  const std::string sent = R"({"enabled":true,"deductOn":"sent","stockPolicy":")";
  const std::vector<PolicyCase> cases{
      {"allow_negative sends", sent + R"(allow_negative"})", {}, 'c'},
      {"warn unconfirmed", sent + R"(warn"})", {}, 'c', '-', false, 409, "insufficient_stock"},
      {"warn confirmed", sent + R"(warn"})", {}, 'c', '-', true},
      {"block, cashier alone", sent + R"(block"})", {}, 'c', '-', true, 403, "forbidden"},
      {"block, cashier with approval",
       sent + R"(block"})",
       {},
       'c',
       'v',
       false,
       200,
       {},
       true,
       true},
      {"block, approval made for another",
       sent + R"(block"})",
       {},
       'c',
       'o',
       false,
       403,
       "forbidden"},
      {"block, manager's own role", sent + R"(block"})", {}, 'm', '-', false, 200, {}, true, false},
      {"own block over setting warn, confirmed", sent + R"(warn"})", "block", 'c', '-', true, 403,
       "forbidden"},
      {"own allow_negative over setting block", sent + R"(block"})", "allow_negative", 'c'},
      {"deducted when paid",
       R"({"enabled":true,"deductOn":"paid","stockPolicy":"block"})",
       {},
       'c',
       '-',
       false,
       200,
       {},
       false,
       false,
       false},
      {"inventory off",
       R"({"enabled":false,"deductOn":"sent","stockPolicy":"block"})",
       {},
       'c',
       '-',
       false,
       200,
       {},
       false,
       false,
       false},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const PolicyCase& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(n);
    order(id);
    inventory(c.settings);
    exec("UPDATE ingredient SET on_hand_milli = 50, stock_policy = ? WHERE id = 'rice'",
         c.own_policy);
    const std::string session = c.who == 'm' ? mia_token_ : cal_token_;
    std::optional<std::string> token;
    if (c.token == 'v') token = approval_for(cal_token_);
    if (c.token == 'o') token = approval_for(cid_token_);

    const auto r = send(id, session, c.confirm ? R"({"confirmLowStock":true})" : "{}", token);
    ASSERT_EQ(r.status, c.status) << r.body;
    const bool went = c.status == 200;
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM order_item WHERE order_id = ? AND sent_at IS NOT NULL", id),
        went ? 1 : 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient WHERE id = 'rice'"),
              went && c.deducted ? -50 : 50);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'stock.sold_short' AND "
                    "entity_id = ?",
                    id),
              c.audited ? 1 : 0);
    if (c.audited) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_id = ? AND entity = 'order' "
                      "AND approved_by IS NULL",
                      id),
                c.approved ? 0 : 1);
      EXPECT_EQ(scalar<std::string>("SELECT staff_id FROM audit_log WHERE entity_id = ?", id),
                c.who == 'm' ? mia_ : cal_);
      EXPECT_EQ(
          scalar<std::string>("SELECT details FROM audit_log WHERE action = 'stock.sold_short' AND "
                              "entity_id = ?",
                              id),
          R"({"shortages":[{"baseUnit":"g","ingredientId":"rice","name":"Rice",)"
          R"("neededMilli":100,"onHandMilli":50,"policy":"block"}]})");
    }
    if (c.approved) {
      EXPECT_EQ(scalar<std::string>("SELECT approved_by FROM audit_log WHERE entity_id = ?", id),
                mia_);
    }
    if (token) {
      // Spent only by a send that went through.
      EXPECT_EQ(
          scalar<std::int64_t>("SELECT COUNT(*) FROM override_token WHERE used_at IS NOT NULL"),
          scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = "
                               "'stock.sold_short' AND approved_by IS NOT NULL"));
    }
    if (went) continue;
    const Json body = json(r);
    EXPECT_EQ(error_code(r), c.code);
    const Json* shortages = body.find("error")->find("details")->find("shortages");
    ASSERT_NE(shortages, nullptr);
    ASSERT_EQ(shortages->as_array().size(), 1u);
    EXPECT_EQ(number(*shortages->as_array()[0].find("onHandMilli")), 50);
    EXPECT_EQ(number(*shortages->as_array()[0].find("neededMilli")), 100);
    if (c.status == 403) {
      EXPECT_EQ(body.find("error")->find("details")->find("overridable")->as_bool(), true);
      EXPECT_EQ(body.find("error")->find("details")->find("permission")->as_string(),
                "sell_out_of_stock");
    }
  }
}

TEST_F(OrderSendRoutes, AnApprovalIsSpentOnceAndOnlyByASendThatHappens) {
  inventory(R"({"enabled":true,"deductOn":"sent","stockPolicy":"block"})");
  const std::string token = approval_for(cal_token_);
  // The send itself fails after the gate passed: the token stays unspent, no audit row.
  order("closed");
  exec(
      "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
      "('k', 'Kitchen', 1, 1, 1), ('bar', 'Bar', 0, 1, 1)");
  exec("UPDATE station SET is_open = 0, when_closed = 'hide' WHERE id = 'bar'");
  exec("UPDATE product SET station_id = 'bar' WHERE id = 'dish'");
  auto hidden = send("closed", cal_token_, "{}", token);
  EXPECT_EQ(hidden.status, 409) << hidden.body;
  EXPECT_EQ(error_code(hidden), "station_closed");
  EXPECT_EQ(json(hidden).find("error")->find("message")->as_string(),
            "Dish: its work area is closed. Remove it or open the area.");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM override_token WHERE used_at IS NULL"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = "
                                 "'stock.sold_short'"),
            0);

  exec("UPDATE station SET is_open = 1 WHERE id = 'bar'");
  order("first");
  EXPECT_EQ(send("first", cal_token_, "{}", token).status, 200);
  order("second");
  auto again = send("second", cal_token_, "{}", token);
  EXPECT_EQ(again.status, 403) << again.body;
}

TEST_F(OrderSendRoutes, RefusalsInTheirOrder) {
  order("o1");
  EXPECT_EQ(send("o1", "nosession").status, 401);
  EXPECT_EQ(send("o1", cal_token_, "[1,2]").status, 422);
  EXPECT_EQ(send("nosuch", cal_token_).status, 404);
  const auto kitchen = add_staff("Kim", "kitchen", "4444");
  EXPECT_EQ(send("o1", sign_in(kitchen, "4444")).status, 403);
  inventory(R"({"enabled":true,"deductOn":"paid"})");
  EXPECT_EQ(send("o1", cal_token_).status, 200);
  const auto nothing = send("o1", cal_token_);
  EXPECT_EQ(nothing.status, 409);
  EXPECT_EQ(error_code(nothing), "nothing_to_send");
  exec("UPDATE orders SET status = 'paid' WHERE id = 'o1'");
  EXPECT_EQ(error_code(send("o1", cal_token_)), "order_not_open");
}

// What a send reads on the writer, each thing once: the inventory settings (the stock gate and
// the deduction follow what the route read) and each line that owes stock (the deduction takes
// the line and its usage as the gate found them in the same transaction).
TEST_F(OrderSendRoutes, TheWriterReadsTheSettingsAndEachLineOnceASend) {
  struct Case {
    const char* name;
    std::string settings;
    int line_reads;  // reads of a line that owes its stock
  };
  const std::vector<Case> cases{
      {"deducted on sending", R"({"enabled":true,"deductOn":"sent","stockPolicy":"warn"})", 1},
      {"deducted when paid", R"({"enabled":true,"deductOn":"paid","stockPolicy":"warn"})", 0},
      {"not tracked, lines marked on sending", R"({"enabled":false})", 1},
  };
  exec("UPDATE ingredient SET on_hand_milli = 1000000");
  int order_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inventory(c.settings);
    const std::string id = "o" + std::to_string(++order_number);
    order(id);
    struct Reads {
      int settings = 0;
      int lines = 0;
    } reads;
    sqlite3* writer = nullptr;
    {
      auto tx = held_store().begin();
      ASSERT_TRUE(tx) << tx.error().text();
      writer = tx->connection().handle();
    }
    sqlite3_trace_v2(
        writer, SQLITE_TRACE_STMT,
        [](unsigned, void* seen, void* statement, void*) {
          char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
          const std::string_view text = sql == nullptr ? "" : sql;
          auto& counts = *static_cast<Reads*>(seen);
          if (text.find("FROM setting WHERE key = 'inventory'") != text.npos) ++counts.settings;
          if (text.find("FROM order_item\n WHERE id = ") != text.npos &&
              text.find("stock_deducted_at IS NULL AND voided_at IS NULL") != text.npos) {
            ++counts.lines;
          }
          sqlite3_free(sql);
          return 0;
        },
        &reads);
    const auto sent = send(id, cal_token_);
    sqlite3_trace_v2(writer, 0, nullptr, nullptr);
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(reads.settings, 1);
    EXPECT_EQ(reads.lines, c.line_reads);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM order_item WHERE id = ? AND sent_at IS NOT NULL", id + "-1"),
        1);
  }
  // The line deducted on sending took its 100 g once.
  EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient WHERE id = 'rice'"),
            1000000 - 100);
}

// The tickets reach the work area's printer after the commit; a printer that is not there is
// reported and the lines stay sent.
TEST_F(OrderSendRoutes, TicketsReachTheWorkAreaPrinters) {
  devices::testing::LoopbackPrinter hot;
  const devices::testing::DeadPort dead;
  inventory(R"({"enabled":false})");
  exec(
      "INSERT INTO printer (id, name, kind, address, paper_mm, created_at, updated_at) VALUES "
      "('p-hot', 'Hot', 'network', ?, 58, 1, 1), ('p-dead', 'Dead', 'network', ?, 80, 1, 1)",
      "127.0.0.1:" + std::to_string(hot.port()), "127.0.0.1:" + std::to_string(dead.port()));
  exec(
      "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
      "('k', 'Grill', 1, 1, 1)");
  exec(
      "INSERT INTO station_printer (station_id, printer_id) VALUES ('k', 'p-hot'), "
      "('k', 'p-dead')");
  order("o1");
  const auto r = send("o1", cal_token_);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = json(r);
  EXPECT_EQ(body.find("sentItemIds")->as_array().size(), 1u);
  EXPECT_EQ(body.find("sentItemIds")->as_array()[0].as_string(), "o1-1");
  EXPECT_EQ(body.find("eightySixed")->as_array().size(), 0u);
  EXPECT_EQ(body.find("order")->find("items")->as_array().size(), 1u);
  const Json* errors = body.find("printErrors");
  ASSERT_EQ(errors->as_array().size(), 1u);
  EXPECT_EQ(errors->as_array()[0].find("printerName")->as_string(), "Dead");
  EXPECT_EQ(errors->as_array()[0].find("code")->as_string(), "unreachable");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL"), 1);

  const auto received = hot.received(1);
  ASSERT_EQ(received.size(), 1u);
  const std::string bytes(received[0].begin(), received[0].end());
  EXPECT_EQ(bytes.substr(0, 2), "\x1b@");  // the printer is reset first
  EXPECT_NE(bytes.find("GRILL"), std::string::npos);
  EXPECT_NE(bytes.find("1x Dish"), std::string::npos);
  EXPECT_NE(bytes.find("#12"), std::string::npos);  // the order number
}

// A required drink group whose default is Cola: a line that never touched the group holds the
// Cola, and every place that shows the line names it, the kitchen ticket's bytes included.
TEST_F(OrderSendRoutes, ADefaultPickLeftAloneIsOnTheLineAndOnTheKitchenTicket) {
  devices::testing::LoopbackPrinter hot;
  inventory(R"({"enabled":false})");
  exec(
      "INSERT INTO printer (id, name, kind, address, paper_mm, created_at, updated_at) VALUES "
      "('p-hot', 'Hot', 'network', ?, 80, 1, 1)",
      "127.0.0.1:" + std::to_string(hot.port()));
  exec(
      "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
      "('k', 'Grill', 1, 1, 1)");
  exec("INSERT INTO station_printer (station_id, printer_id) VALUES ('k', 'p-hot')");
  exec("INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r-combo', 'Combo', 1, 1)");
  exec("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('s-combo', 'r-combo', '', 0)");
  exec(
      "INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select) "
      "VALUES ('g-drink', 'r-combo', 'Refresco', 1, 1)");
  exec(
      "INSERT INTO recipe_line (id, recipe_id, group_id, label, is_default, sort) VALUES "
      "('o-cola', 'r-combo', 'g-drink', 'Cola', 1, 0), "
      "('o-lima', 'r-combo', 'g-drink', 'Lima', 0, 1)");
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, "
      "updated_at) VALUES ('combo', 'c', 'Combo', 900, 'r-combo', 1, 1)");

  const auto made =
      call({.method = Method::post,
            .path = "/orders",
            .body = R"({"type":"takeout","lines":[{"productId":"combo","quantity":1}]})",
            .session = cal_token_});
  ASSERT_EQ(made.status, 201) << made.body;
  const Json order = json(made);
  const Json& item = order.find("items")->as_array().at(0);
  ASSERT_EQ(item.find("options")->as_array().size(), 1u);
  EXPECT_EQ(item.find("options")->as_array()[0].find("lineId")->as_string(), "o-cola");
  ASSERT_EQ(item.find("modifiers")->as_array().size(), 1u);
  EXPECT_EQ(item.find("modifiers")->as_array()[0].find("name")->as_string(), "Cola");

  const std::string id = order.find("id")->as_string();
  ASSERT_EQ(send(id, cal_token_).status, 200);
  const auto received = hot.received(1);
  ASSERT_EQ(received.size(), 1u);
  const std::string bytes(received[0].begin(), received[0].end());
  EXPECT_NE(bytes.find("1x Combo"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Cola"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("Lima"), std::string::npos) << bytes;
}

}  // namespace
}  // namespace kelpo::hub
