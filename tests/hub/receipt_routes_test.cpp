#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/loopback_printer.hpp"
#include "hub/receipt_printing.hpp"
#include "hub/routes/printers.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using devices::testing::LoopbackPrinter;

constexpr std::int64_t k1400 = 1'791'640'800'000;  // 2026-10-10 14:00 UTC
constexpr std::int64_t k1500 = 1'791'644'400'000;  // 15:00

// Two printed columns on a 32-character line: the left text, the right text at the end.
std::string columns(const std::string& left, const std::string& right) {
  return left + std::string(32 - left.size() - right.size(), ' ') + right + "\n";
}

// The bill and copy route on a 58 mm loopback printer; the restaurant in UTC, in English, with
// prices before tax.
class ReceiptRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_printers(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en-US', 0, 1)");
    clock_.set(k1500);
    owner_ = sign_in(add_staff("Olga", "owner", kManagerPin), kManagerPin);
    waiter_ = sign_in(add_staff("Wen", "waiter"));
    cook_ = sign_in(add_staff("Kai", "kitchen", "4444"), "4444");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p1', 'c1', 'Taco', 1000, 1, 1), ('p2', 'c1', 'Soda', 500, 1, 1)");
    // An open order with a balance, and a paid one closed at 14:00.
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, paid_cents, "
        "created_at, updated_at, closed_at) VALUES "
        "('o-open', '7', 'takeout', 'open', 2000, 2000, 0, ?1, ?1, NULL),"
        "('o-paid', '8', 'takeout', 'paid', 500, 500, 500, ?1, ?1, ?1)",
        k1400);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, discount_cents, tax_cents, sort) VALUES "
        "('i1', 'o-open', 'p1', 'Taco', 2, 1000, 2000, 0, 0, 0),"
        "('i2', 'o-paid', 'p2', 'Soda', 1, 500, 500, 0, 0, 0)");
    exec(
        "INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents, "
        "created_at) VALUES ('pay', 'o-paid', 'cash', 500, 0, 500, ?1)",
        k1400);
  }

  void add_printer(std::uint16_t port, bool opens_drawer = false) {
    auto r = call({.method = Method::post,
                   .path = "/printers",
                   .body = R"({"name":"Caja","kind":"network","address":"127.0.0.1:)" +
                           std::to_string(port) + R"(","paperMm":58,"opensDrawer":)" +
                           (opens_drawer ? "true" : "false") + "}",
                   .session = owner_});
    ASSERT_EQ(r.status, 201) << r.body;
  }

  Response print(const std::string& order, const std::string& session) {
    return call(
        {.method = Method::post, .path = "/orders/" + order + "/receipt", .session = session});
  }

  std::optional<std::int64_t> bill_mark(const std::string& order) {
    return scalar<std::optional<std::int64_t>>("SELECT bill_printed_at FROM orders WHERE id = ?",
                                               order);
  }

  static std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  std::string owner_, waiter_, cook_;
};

TEST_F(ReceiptRoutes, AnOpenOrderPrintsItsBillAndMarksTheTable) {
  LoopbackPrinter printer;
  add_printer(printer.port());
  auto r = print("o-open", waiter_);
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(bill_mark("o-open"), k1500);
  const auto received = printer.received(1);
  ASSERT_EQ(received.size(), 1u);
  const std::string text = text_of(received[0]);
  EXPECT_EQ(text.substr(0, 5), "\x1b@\x1bt\x10");  // initialise, code page 1252
  for (const std::string& line : {std::string("BILL\n"), std::string("10/10/2026 15:00\n"),
                                  columns("2 Taco", "$20.00"), columns("Due", "$20.00")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("COPY"), std::string::npos);
  // Feed 4 and cut; a bill never opens the drawer.
  EXPECT_TRUE(text.ends_with("\x1b\x64\x04\x1d\x56\x42" + std::string(1, '\0'))) << text;
}

TEST_F(ReceiptRoutes, AClosedOrderPrintsACopyAtItsClosingTimeAndStaysUnmarked) {
  LoopbackPrinter printer;
  add_printer(printer.port(), true);
  auto r = print("o-paid", waiter_);
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(bill_mark("o-paid"), std::nullopt);
  const auto received = printer.received(1);
  ASSERT_EQ(received.size(), 1u);
  const std::string text = text_of(received[0]);
  for (const std::string& line : {std::string("COPY\n"), std::string("10/10/2026 14:00\n"),
                                  columns("1 Soda", "$5.00"), columns("Cash", "$5.00")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("Due"), std::string::npos);
  // The printer drives the drawer, but a copy never pulses it.
  EXPECT_EQ(text.find("\x1b\x70"), std::string::npos);
}

TEST_F(ReceiptRoutes, RefusalsLeaveTheOrderUnmarkedAndPrintNothing) {
  struct Case {
    const char* what;
    std::string order;
    bool printer;
    std::string* session;
    int status;
    const char* code;
  };
  LoopbackPrinter printer;
  const std::vector<Case> cases{
      {"no receipt printer", "o-open", false, &waiter_, 409, "no_receipt_printer"},
      {"unknown order", "o-none", true, &waiter_, 404, "not_found"},
      {"the kitchen does not take orders", "o-open", true, &cook_, 403, "forbidden"},
  };
  for (const Case& c : cases) {
    if (c.printer && scalar<std::int64_t>("SELECT COUNT(*) FROM printer") == 0) {
      add_printer(printer.port());
    }
    auto r = print(c.order, *c.session);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.what;
    if (c.status == 404) {
      EXPECT_EQ(json(r).find("error")->find("message")->as_string(), "No such order");
    }
    if (c.status == 403) {
      EXPECT_EQ(json(r).find("error")->find("details")->find("permission")->as_string(),
                "take_orders");
    }
  }
  EXPECT_EQ(bill_mark("o-open"), std::nullopt);
  EXPECT_TRUE(printer.received().empty());
}

TEST_F(ReceiptRoutes, ADeadPrinterAnswers503AfterTheBillMarkIsCommitted) {
  const devices::testing::DeadPort dead;
  add_printer(dead.port());
  auto r = print("o-open", waiter_);
  ASSERT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(error_code(r), "printer_error");
  const auto body = json(r);
  const auto* message = body.find("error")->find("message");
  EXPECT_TRUE(message->as_string().starts_with("Caja didn't print: ")) << r.body;
  const auto* errors = body.find("error")->find("details")->find("printErrors");
  ASSERT_NE(errors, nullptr) << r.body;
  ASSERT_EQ(errors->as_array().size(), 1u);
  EXPECT_EQ(errors->as_array()[0].find("code")->as_string(), "unreachable");
  EXPECT_EQ(bill_mark("o-open"), k1500);
}

TEST_F(ReceiptRoutes, APaidOrdersReceiptPrintsWhenTheSettingsAskForIt) {
  LoopbackPrinter printer;
  add_printer(printer.port(), true);
  auto none = printing::print_paid_receipt(held_store(), "o-none", true, nullptr, k1500);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);

  auto printed = printing::print_paid_receipt(held_store(), "o-paid", true, nullptr, k1500);
  ASSERT_TRUE(printed) << printed.error().text();
  EXPECT_TRUE(printed->found);
  EXPECT_TRUE(printed->printer);
  EXPECT_TRUE(printed->pulsed);
  EXPECT_TRUE(printed->failures.empty());
  auto received = printer.received(1);
  ASSERT_EQ(received.size(), 1u);
  const std::string text = text_of(received[0]);
  // The customer's receipt: neither bill nor copy, the pulse after the cut.
  EXPECT_EQ(text.find("COPY"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\x1d\x56\x42" + std::string(1, '\0') + "\x1b\x70" +
                             std::string(1, '\0') + "\x19\xfa"));

  // A receipt printer that does not drive the drawer prints without the pulse; the caller opens
  // the drawer with a job of its own.
  exec("UPDATE printer SET opens_drawer = 0");
  auto plain = printing::print_paid_receipt(held_store(), "o-paid", true, nullptr, k1500);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->pulsed);
  received = printer.received(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(text_of(received[1]).find("\x1b\x70"), std::string::npos);

  exec("INSERT INTO setting (key, value) VALUES ('receipt', '{\"autoPrint\":false}')");
  auto off = printing::print_paid_receipt(held_store(), "o-paid", true, nullptr, k1500);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->found);
  EXPECT_FALSE(off->printer);
  EXPECT_EQ(printer.received(2).size(), 2u);
}

}  // namespace
}  // namespace kelpo::hub
