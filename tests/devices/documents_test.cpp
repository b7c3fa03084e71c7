#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "devices/documents.hpp"
#include "devices/shift_report.hpp"
#include "listing.hpp"

namespace kelpo::devices {
namespace {

using testing::listing;
using testing::read_data_file;

// Compares a document with its reviewed listing in tests/data/printing. With
// KELPO_WRITE_LISTINGS set, a missing listing is written for review instead.
void expect_listing(const std::string& name, const escpos::Bytes& bytes) {
  const std::string path = "printing/" + name + ".txt";
  const std::string expected = read_data_file(path);
  if (expected.empty() && std::getenv("KELPO_WRITE_LISTINGS")) {
    std::ofstream(std::string(std::getenv("KELPO_TEST_DATA")) + "/" + path) << listing(bytes);
  }
  EXPECT_EQ(listing(bytes), expected) << name;
}

PrintOrder sample_order(bool tax_inclusive) {
  PrintOrder o;
  o.number = "12";
  o.type = "dine_in";
  o.table_name = "5";
  o.covers = 2;
  o.staff_name = "Luis";
  o.customer_name = "Ana";
  o.customer_phone = "555-0101";
  o.tax_inclusive = tax_inclusive;
  PrintItem taco{"i1",
                 "Taco al pastor",
                 2,
                 5000,
                 core::Discount{core::DiscountKind::Fixed, 150, ""},
                 {"Salsa verde"},
                 {{"Cebolla", true}, {"Queso", false}},
                 std::nullopt,
                 1,
                 std::nullopt};
  PrintItem soda{"i2", "Agua de horchata", 1, 3500,        std::nullopt, {},
                 {},   std::nullopt,       1, std::nullopt};
  PrintItem voided{"i3", "Quesadilla", 1, 4000, std::nullopt, {}, {}, std::nullopt, 1, 5};
  o.items = {taco, soda, voided};
  o.subtotal_cents = 8500;
  o.discount_cents = 150 + 835;  // the item's, then 10 % of the rest
  o.discount = core::Discount{core::DiscountKind::Percent, 1000, "Happy hour"};
  o.taxes = {{"IVA", 1600, tax_inclusive ? 1036 : 1202}};
  o.total_cents = tax_inclusive ? 7515 : 8717;
  return o;
}

DocumentContext mxn(bool english) { return {text::money_format("MXN", 2), "Casa Luz", english}; }

TEST(ReceiptDocument, BillAndCopyInBothLanguagesAndWidths) {
  struct Case {
    const char* name;
    bool open, english, tax_inclusive;
    std::size_t width;
  } cases[] = {
      {"bill_en_48_exclusive", true, true, false, 48},
      {"bill_es_32_inclusive", true, false, true, 32},
      {"copy_en_32_inclusive", false, true, true, 32},
      {"copy_es_48_exclusive", false, false, false, 48},
  };
  for (const auto& c : cases) {
    PrintOrder order = sample_order(c.tax_inclusive);
    if (c.open) {
      order.status = "open";
      order.balance_cents = order.total_cents;
    } else {
      order.status = "paid";
      order.payments = {{true, order.total_cents, 1000, 10000, 10000 - order.total_cents, 0}};
    }
    const Receipt r = receipt::from_order(order, mxn(c.english), "Av. Reforma 1\n\n  \r\nRFC X",
                                          "Gracias!", "14/11/2023 22:13", c.width, !c.open, false);
    expect_listing(std::string("receipt_") + c.name, escpos::receipt(r));
  }
}

TEST(ReceiptDocument, FilledFromTheOrder) {
  PrintOrder order = sample_order(true);
  order.status = "paid";
  const Receipt r = receipt::from_order(order, mxn(false), "", "", "t", 32, true, true);
  ASSERT_EQ(r.items.size(), 2u);  // the voided line is left out
  EXPECT_EQ(r.items[0].sub_lines,
            (std::vector<std::string>{"Salsa verde", "SIN cebolla", "EXTRA queso"}));
  EXPECT_EQ(r.items[0].discount, 150);
  EXPECT_EQ(r.order_discount, 835);
  EXPECT_EQ(r.due, 0);  // closed orders owe nothing on paper
  EXPECT_EQ(r.customer_lines, (std::vector<std::string>{"Ana \u00b7 555-0101"}));
  EXPECT_EQ(r.discount_reason, "Happy hour");
  // The pulse follows the cut, so the paper is cut before the drawer opens.
  const auto bytes = escpos::receipt(r);
  const escpos::Bytes tail{0x1D, 0x56, 0x42, 0x00, 0x1B, 0x70, 0x00, 0x19, 0xFA};
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size())));
}

TEST(ReceiptDocument, RateTextsAndSettingsLines) {
  const struct {
    std::int64_t rate_bp;
    char decimal;
    const char* printed;
  } rates[] = {{1600, '.', "16%"}, {1650, '.', "16.5%"}, {1605, '.', "16.05%"}, {825, '.', "8.25%"},
               {1000, ',', "10%"}, {1050, ',', "10,5%"}, {2100, ',', "21%"},    {5, ',', "0,05%"}};
  for (const auto& rate : rates) {
    EXPECT_EQ(receipt::rate_text(rate.rate_bp, rate.decimal), rate.printed) << rate.rate_bp;
  }
  EXPECT_EQ(receipt::settings_lines("a\r\n\n   \n  b "), (std::vector<std::string>{"a", "  b "}));
  EXPECT_EQ(receipt::settings_lines(""), std::vector<std::string>{});
}

TEST(KitchenTicketDocument, AddOnTicketWithChangesAndNotes) {
  for (bool english : {true, false}) {
    KitchenTicket t{"Cocina",
                    "12",
                    "Table 5 \u00b7 Ana",
                    "22:13",
                    {{"Taco al pastor con todo y mucha salsa de la casa",
                      2,
                      {"Salsa verde"},
                      {"cebolla"},
                      {"queso"},
                      "bien dorado"}},
                    "Luis",
                    "Alergia a nueces",
                    32,
                    english,
                    true};
    expect_listing(english ? "kitchen_addon_en_32" : "kitchen_addon_es_32",
                   escpos::kitchen_ticket(t));
  }
}

TEST(ShiftReportDocument, ZReportWithEverySection) {
  core::ReportBody body;
  body.sales = {4, 40000, 1000, 39000, 5380, 44380, 11095};
  body.tips_cents = 1200;
  body.methods = {{core::Method::Cash, 3, 30000, 0, 500}, {core::Method::Card, 1, 14380, 1200, 0}};
  body.drawer = {50000, 30000, 0, 500, 1000, 2000, 78500, 78000, -500};
  body.by_category = {{"Tacos", 6, 24000}};
  body.by_hour = {{"13", 4, 39000}};
  body.voids = {2, 900, 0};
  ShiftHeading heading{true, 7, "Ana", "Luis", "14/11/2023 08:00", "14/11/2023 22:13"};
  expect_listing("shift_z_en_48",
                 escpos::report(shift_report_ticket(heading, body, mxn(true), 48)));
}

TEST(ShiftReportDocument, EmptySectionsAreLeftOut) {
  core::ReportBody body;  // no methods, no breakdowns, no voids, never counted
  ShiftHeading heading{false, 1, std::nullopt, std::nullopt, "a", "b"};
  const ReportTicket t = shift_report_ticket(heading, body, mxn(true), 32);
  EXPECT_EQ(t.title, "X REPORT #1");
  EXPECT_TRUE(t.totals.empty());
  const std::string text = listing(escpos::report(t));
  EXPECT_EQ(text.find("Payment methods"), std::string::npos);
  EXPECT_EQ(text.find("Voids"), std::string::npos);
  EXPECT_EQ(text.find("Counted"), std::string::npos);
  EXPECT_NE(text.find("Drawer"), std::string::npos);
}

TEST(TestPage, RulerFillsTheLineExactly) {
  const std::string narrow = listing(escpos::test_page("Barra", 32, false));
  EXPECT_NE(narrow.find("|01234567890123456789012345678901|\n"), std::string::npos);
  EXPECT_NE(narrow.find("Impresora lista"), std::string::npos);
  EXPECT_NE(narrow.find("|<E1><E9><ED><F3><FA> <F1> <BF>? <A1>! <80>|"), std::string::npos);
  EXPECT_TRUE(narrow.ends_with("[feed 3]\n[cut]\n"));
  const std::string wide = listing(escpos::test_page("Barra", 48, true));
  EXPECT_NE(wide.find("|" + std::string("0123456789012345678901234567890123456789") + "01234567|"),
            std::string::npos);
  EXPECT_EQ(wide.find("[bold]"), std::string::npos);
}

}  // namespace
}  // namespace kelpo::devices
