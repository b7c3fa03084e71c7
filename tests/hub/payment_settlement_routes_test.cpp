#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "devices/loopback_printer.hpp"
#include "hub/routes/order_send.hpp"
#include "hub/routes/payments.hpp"
#include "hub/staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

const std::string kPulse("\x1b\x70\x00\x19\xfa", 5);

std::int64_t number(const Json& value) {
  return value.kind() == Json::Kind::unsigned_integer
             ? static_cast<std::int64_t>(value.as_unsigned())
             : value.as_signed();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The payment that settles an order, through the router on a real store: a dish of 100 g of
// rice at 100 (no tax), two cashiers (no `sell_out_of_stock`) and a manager, an open shift.
class PaymentSettlement : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_payments(table);
    routes::add_order_send(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en-US', 0, 1)");
    cal_ = add_staff("Cal", "cashier");
    cid_ = add_staff("Cid", "cashier");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    cal_token_ = sign_in(cal_);
    cid_token_ = sign_in(cid_);
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "VALUES ('s1', 1, ?, 0, ?)",
        cal_, kT0);
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000', 1)");
    exec(
        "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, cost_microcents, created_at,"
        " updated_at) VALUES ('rice', 'Rice', 'g', 500, 0, 1, 1)");
    exec("INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r', 'Dish', 1, 1)");
    exec("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('s', 'r', '', 0)");
    exec("INSERT INTO recipe_line (id, recipe_id, ingredient_id) VALUES ('l', 'r', 'rice')");
    exec("INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES ('l', 's', 100)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, "
        "updated_at) VALUES ('dish', 'c', 'Dish', 100, 'r', 1, 1)");
    // The work area that takes every line, and one that is closed and hides its dishes.
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) "
        "VALUES ('pass', 'Pass', 1, 1, 1)");
    exec(
        "INSERT INTO station (id, name, is_open, when_closed, created_at, updated_at) "
        "VALUES ('bar', 'Bar', 0, 'hide', 1, 1)");
  }

  // An open order "<id>" of 100 with one unsent line "<id>-1" of the dish.
  void order(const std::string& id) {
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents, "
        "created_at, updated_at) VALUES (?, '12', 'takeout', 'open', 100, 0, 100, 1, 1)",
        id);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, sort) VALUES (?, ?, 'dish', 'Dish', 1, "
        "100, 100, 0, 0)",
        id + "-1", id);
  }
  void inventory(const std::string& settings) {
    exec("INSERT OR REPLACE INTO setting (key, value) VALUES ('inventory', ?)", settings);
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
  Response pay(const std::string& order_id, const std::string& body,
               std::optional<std::string> token = std::nullopt) {
    return call({.method = Method::post,
                 .path = "/orders/" + order_id + "/payments",
                 .body = body,
                 .session = cal_token_,
                 .override_token = std::move(token)});
  }
  Response send(const std::string& order_id) {
    return call({.method = Method::post,
                 .path = "/orders/" + order_id + "/send",
                 .body = "{}",
                 .session = cal_token_});
  }
  std::int64_t count(const std::string& sql, const std::string& arg) {
    return scalar<std::int64_t>(sql, arg);
  }
  std::int64_t rice() {
    return scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient WHERE id = 'rice'");
  }
  void add_printer(const std::string& id, std::uint16_t port, bool receipt, bool drawer) {
    exec(
        "INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, opens_drawer, "
        "created_at, updated_at) VALUES (?, ?, 'network', ?, 58, ?, ?, 1, 1)",
        id, id, "127.0.0.1:" + std::to_string(port), receipt ? 1 : 0, drawer ? 1 : 0);
  }

  std::string cal_, cid_, mia_, cal_token_, cid_token_;
};

struct SettleCase {
  const char* name;
  std::string settings;        // the `inventory` setting
  std::int64_t on_hand = 500;  // rice before anything happens
  bool sent_first = false;     // the line went to the kitchen before the payment
  char token = '-';            // -: none, v: a manager's approval for Cal, o: one for Cid
  bool confirm = false;
  int status = 201;
  std::string code = {};
  std::int64_t rice_after_send = 500;  // what the earlier send left
  std::int64_t rice_after = 400;       // what is on hand after the payment
  bool hidden_area = false;            // the dish belongs to the closed, hiding work area
};

TEST_F(PaymentSettlement, TheSettlingPaymentSendsDeductsOnceAndObeysTheStockPolicy) {
  const std::string sent = R"({"enabled":true,"deductOn":"sent","stockPolicy":")";
  const std::string paid = R"({"enabled":true,"deductOn":"paid","stockPolicy":")";
  const std::vector<SettleCase> cases{
      {"unsent line is sent and deducted", sent + R"(warn"})"},
      {"deducted at send, not again", sent + R"(warn"})", 500, true, '-', false, 201, {}, 400, 400},
      {"deductOn paid deducts at settlement",
       paid + R"(warn"})",
       500,
       true,
       '-',
       false,
       201,
       {},
       500,
       400},
      {"inventory off takes nothing",
       R"({"enabled":false})",
       500,
       false,
       '-',
       false,
       201,
       {},
       500,
       500},
      {"warn shortage unconfirmed", paid + R"(warn"})", 50, false, '-', false, 409,
       "insufficient_stock", 50, 50},
      {"warn shortage confirmed", paid + R"(warn"})", 50, false, '-', true, 201, {}, 50, -50},
      {"block shortage, cashier alone", paid + R"(block"})", 50, false, '-', true, 403, "forbidden",
       50, 50},
      {"block shortage, approval made for another", paid + R"(block"})", 50, false, 'o', false, 403,
       "forbidden", 50, 50},
      {"block shortage, manager's approval",
       paid + R"(block"})",
       50,
       false,
       'v',
       false,
       201,
       {},
       50,
       -50},
      {"unsent line of a closed hidden work area",
       sent + R"(warn"})",
       500,
       false,
       '-',
       false,
       201,
       {},
       500,
       400,
       true},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const SettleCase& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(n);
    order(id);
    inventory(c.settings);
    exec("UPDATE ingredient SET on_hand_milli = ? WHERE id = 'rice'", c.on_hand);
    exec("UPDATE override_token SET used_at = 1 WHERE used_at IS NULL");
    exec("UPDATE product SET station_id = ? WHERE id = 'dish'",
         c.hidden_area ? std::optional<std::string>("bar") : std::nullopt);
    if (c.hidden_area) {
      // Sending from the order screen refuses the dish of a hidden work area...
      const auto refused = send(id);
      ASSERT_EQ(refused.status, 409) << refused.body;
      EXPECT_EQ(error_code(refused), "station_closed");
    }
    if (c.sent_first) {
      ASSERT_EQ(send(id).status, 200);
    }
    EXPECT_EQ(rice(), c.rice_after_send);
    std::optional<std::string> token;
    if (c.token == 'v') token = approval_for(cal_token_);
    if (c.token == 'o') token = approval_for(cid_token_);

    const auto r =
        pay(id, c.confirm ? R"({"method":"cash","confirmLowStock":true})" : R"({"method":"cash"})",
            token);
    ASSERT_EQ(r.status, c.status) << r.body;
    const bool settled = c.status == 201;
    EXPECT_EQ(rice(), c.rice_after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payment WHERE order_id = ?", id), settled ? 1 : 0);
    EXPECT_EQ(scalar<std::string>("SELECT status FROM orders WHERE id = ?", id),
              settled ? "paid" : "open");
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_item WHERE order_id = ? AND sent_at IS NOT NULL "
                    "AND kitchen_status = 'new'",
                    id),
              settled || c.sent_first ? 1 : 0);
    // ...while the payment never refuses it: every line it sends lands at the fallback.
    if (settled || c.sent_first) {
      EXPECT_EQ(scalar<std::string>("SELECT station_id FROM order_item WHERE order_id = ?", id),
                "pass");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_item WHERE order_id = ? AND stock_deducted_at IS "
                    "NOT NULL",
                    id),
              settled || c.rice_after_send != c.on_hand ? 1 : 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.paid' AND entity_id = ?", id),
              settled ? 1 : 0);
    // The approval is spent only by the payment it let through, with its audit row.
    const bool approved = settled && c.token == 'v';
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'stock.sold_short' AND "
                    "entity_id = ? AND approved_by IS NOT NULL",
                    id),
              approved ? 1 : 0);
    if (token) {
      EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM override_token WHERE used_at IS NULL"),
                approved ? 0 : 1);
    }
    if (settled) {
      const Json answer = json(r);
      EXPECT_TRUE(answer.find("closed")->as_bool());
      const auto& ids = answer.find("sentItemIds")->as_array();
      ASSERT_EQ(ids.size(), c.sent_first ? 0u : 1u);
      if (!c.sent_first) {
        EXPECT_EQ(ids[0].as_string(), id + "-1");
      }
    } else {
      EXPECT_EQ(error_code(r), c.code);
      const Json body = json(r);
      const Json* shortages = body.find("error")->find("details")->find("shortages");
      ASSERT_NE(shortages, nullptr);
      EXPECT_EQ(shortages->as_array().size(), 1u);
    }
  }
}

struct PrintCase {
  const char* name;
  const char* method;
  bool auto_print = true;
  bool receipt_drives_drawer = true;  // else a second printer drives it
  bool receipt = true;                // a receipt is printed
  bool pulse_in_receipt = true;
  std::size_t pulses = 1;  // over every printer
  // The receipt printer is switched off (nothing answers at its address); the order's line went
  // to the kitchen before, so the receipt is all that is left for it.
  bool receipt_off = false;
};

// One receipt printer, which also takes the kitchen tickets (no work area has a printer), and a
// drawer printer when the receipt printer does not drive the drawer.
TEST_F(PaymentSettlement, TheClosingPaymentPrintsTicketReceiptAndOnePulse) {
  const std::vector<PrintCase> cases{
      {"cash, receipt carries the pulse", R"("cash","tenderedCents":200)"},
      {"cash, pulse on its own printer", R"("cash","tenderedCents":200)", true, false, true, false,
       1},
      {"cash, no autoPrint", R"("cash","tenderedCents":200)", false, true, false, false, 1},
      {"card never pulses", R"("card")", true, true, true, false, 0},
      // The pulse rode on the receipt to the printer the drawer hangs on: no second try.
      {"cash, receipt printer switched off", R"("cash","tenderedCents":200)", true, true, false,
       false, 0, true},
      {"cash, receipt printer switched off, drawer on its own printer",
       R"("cash","tenderedCents":200)", true, false, false, false, 1, true},
  };
  inventory(R"({"enabled":true,"deductOn":"sent","stockPolicy":"warn"})");
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const PrintCase& c = cases[n];
    SCOPED_TRACE(c.name);
    exec("DELETE FROM printer");
    exec("UPDATE ingredient SET on_hand_milli = 500 WHERE id = 'rice'");  // each case sells one
    devices::testing::LoopbackPrinter front;
    devices::testing::LoopbackPrinter drawer;
    const devices::testing::DeadPort off;
    add_printer("front", c.receipt_off ? off.port() : front.port(), true, c.receipt_drives_drawer);
    if (!c.receipt_drives_drawer) add_printer("drawer", drawer.port(), false, true);
    exec("INSERT OR REPLACE INTO setting (key, value) VALUES ('receipt', ?)",
         std::string(R"({"autoPrint":)") + (c.auto_print ? "true" : "false") + "}");
    const std::string id = "p" + std::to_string(n);
    order(id);
    if (c.receipt_off) {
      exec("UPDATE order_item SET sent_at = 1, kitchen_status = 'new' WHERE order_id = ?", id);
    }
    const std::int64_t before = rice();

    const auto r = pay(id, std::string(R"({"method":)") + c.method + "}");
    ASSERT_EQ(r.status, 201) << r.body;
    const Json answer = json(r);
    // The payment stands whatever the printer did; a dead receipt printer is named once.
    const auto& errors = answer.find("printErrors")->as_array();
    ASSERT_EQ(errors.size(), c.receipt_off ? 1u : 0u);
    if (c.receipt_off) {
      EXPECT_EQ(errors[0].find("printerId")->as_string(), "front");
      EXPECT_EQ(errors[0].find("printerName")->as_string(), "front");
      EXPECT_EQ(errors[0].find("code")->as_string(), "unreachable");
    }
    EXPECT_EQ(answer.find("order")->find("status")->as_string(), "paid");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payment WHERE order_id = ?", id), 1);
    EXPECT_EQ(rice(), before - 100);
    if (std::string(c.method).starts_with(R"("cash")")) {
      EXPECT_EQ(number(*answer.find("payment")->find("changeCents")), 100);
    }

    const std::size_t at_front =
        c.receipt_off ? 0
                      : 1 + (c.receipt ? 1 : 0) +
                            (c.pulses == 1 && c.receipt_drives_drawer && !c.receipt ? 1 : 0);
    const auto front_jobs = at_front ? front.received(at_front) : front.received();
    ASSERT_EQ(front_jobs.size(), at_front);
    std::size_t tickets = 0, receipts = 0, pulses = 0;
    for (const auto& job : front_jobs) {
      const std::string bytes(job.begin(), job.end());
      pulses += occurrences(bytes, kPulse);
      if (bytes.find("1x Dish") != std::string::npos) ++tickets;
      if (bytes.find("TOTAL") != std::string::npos) {
        ++receipts;
        EXPECT_EQ(bytes.ends_with(kPulse), c.pulse_in_receipt);
      }
    }
    if (!c.receipt_drives_drawer) {
      const auto alone = drawer.received(1);
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_EQ(std::string(alone[0].begin(), alone[0].end()), kPulse);
      pulses += 1;
    }
    EXPECT_EQ(tickets, c.receipt_off ? 0u : 1u);
    EXPECT_EQ(receipts, c.receipt ? 1u : 0u);
    EXPECT_EQ(pulses, c.pulses);
  }
}

}  // namespace
}  // namespace kelpo::hub
