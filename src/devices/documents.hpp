#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/escpos.hpp"
#include "devices/order.hpp"
#include "devices/text.hpp"

// The printed documents: their contents as plain records and the builders that lay them out as
// ESC/POS bytes. Pure functions of their inputs; nothing here reads the store or a clock.
namespace kelpo::devices {

// What every document needs of the restaurant.
struct DocumentContext {
  text::MoneyFormat money = text::money_format("USD", 2);
  std::string restaurant_name;
  bool english = true;
};

// ---- receipt, bill and copy

struct ReceiptItem {
  std::string name;
  std::int64_t quantity = 0;
  std::int64_t amount = 0;             // the item's subtotal
  std::vector<std::string> sub_lines;  // options, then ingredient changes
  std::int64_t discount = 0;
};

struct ReceiptTax {
  std::string name;
  std::int64_t rate_bp = 0;
  std::int64_t amount = 0;
};

struct ReceiptPayment {
  std::int64_t amount = 0, tendered = 0, change = 0, tip = 0, refunded = 0;
  bool cash = true;
};

struct Receipt {
  text::MoneyFormat money;
  std::string restaurant_name;
  std::vector<std::string> header_lines;
  std::vector<std::string> footer_lines;
  std::string number;
  std::string order_line;
  std::string time;
  std::optional<std::string> staff_name;
  std::vector<std::string> customer_lines;
  std::vector<ReceiptItem> items;
  std::vector<ReceiptTax> taxes;
  std::vector<ReceiptPayment> payments;
  std::optional<std::string> discount_reason;
  std::size_t width = 48;
  std::int64_t subtotal = 0;
  std::int64_t order_discount = 0;
  std::int64_t total = 0;
  std::int64_t due = 0;
  bool english = true;
  bool tax_inclusive = false;
  bool copy = false;
  bool open_drawer = false;  // the drawer pulse after the cut
};

namespace receipt {
// Settings text as printed lines: split at line feeds, a carriage return before one dropped,
// blank lines left out, the others kept as they are.
std::vector<std::string> settings_lines(std::string_view text);
// A rate as the screen writes it, with the money's decimal mark and no trailing zero: "16%",
// "16.5%", "8.25%" ("16,5%" where the decimal mark is a comma).
std::string rate_text(std::int64_t rate_bp, char decimal = '.');
std::int64_t sum_item_discounts(const std::vector<ReceiptItem>& items);

// The receipt of `order` as it stands: live items only, due only while open.
Receipt from_order(const PrintOrder& order, const DocumentContext& context, std::string_view header,
                   std::string_view footer, std::string time, std::size_t width, bool copy,
                   bool open_drawer);
}  // namespace receipt

// ---- kitchen ticket

struct TicketItem {
  std::string name;
  std::int64_t quantity = 0;
  std::vector<std::string> options;
  std::vector<std::string> removed;  // lower case
  std::vector<std::string> extra;    // lower case
  std::optional<std::string> notes;
};

struct KitchenTicket {
  std::string station_name;
  std::string number;
  std::string order_line;
  std::string time;
  std::vector<TicketItem> items;
  std::optional<std::string> staff_name;
  std::optional<std::string> notes;
  std::size_t width = 48;
  bool english = true;
  bool addition = false;  // the order had items in the kitchen before this send
};

// ---- shift report

struct ReportSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> pairs;
};

struct ReportTicket {
  std::string title;
  std::vector<std::string> header_lines;
  std::vector<ReportSection> sections;
  std::vector<std::pair<std::string, std::string>> totals;
  std::size_t width = 48;
};

namespace escpos {
Bytes receipt(const Receipt& receipt);
Bytes kitchen_ticket(const KitchenTicket& ticket);
Bytes report(const ReportTicket& report);
// The page that shows a printer works: accents, the euro sign and a ruler of the line's width.
Bytes test_page(std::string_view printer_name, std::size_t width, bool english);
}  // namespace escpos

}  // namespace kelpo::devices
