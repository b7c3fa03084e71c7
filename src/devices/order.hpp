#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/orders/discount.hpp"

namespace kelpo::core {
struct Order;  // core/orders/order_records.hpp: only the conversion reads it
}

// An order as the printed documents read it: the loaded order's members that a receipt, a bill
// or a kitchen ticket shows. The orders store fills one from its loaded order; the builders take
// nothing else of it.
namespace kelpo::devices {

struct PrintChange {
  std::string ingredient_name;
  bool removed = true;  // else an extra portion
};

struct PrintItem {
  std::string id;
  std::string name;
  std::int64_t quantity = 1;
  std::int64_t subtotal_cents = 0;
  std::optional<core::Discount> discount;
  std::vector<std::string> modifiers;  // chosen options' names, in order
  std::vector<PrintChange> changes;    // ingredient changes, in order
  std::optional<std::string> notes;
  std::optional<std::int64_t> sent_at;
  std::optional<std::int64_t> voided_at;
};

struct PrintTax {
  std::string name;
  std::int64_t rate_bp = 0;
  std::int64_t tax_cents = 0;
};

struct PrintPayment {
  bool cash = true;  // else card
  std::int64_t amount_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t tendered_cents = 0;
  std::int64_t change_cents = 0;
  std::int64_t refunded_cents = 0;
};

struct PrintOrder {
  std::string number;
  std::string type = "takeout";  // dine_in, takeout, delivery
  std::string status = "open";   // open, paid, voided, merged
  std::optional<std::string> table_name;
  std::optional<std::int64_t> covers;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_address;
  std::optional<std::string> notes;
  std::optional<std::string> staff_name;
  std::int64_t subtotal_cents = 0;
  std::int64_t discount_cents = 0;  // every discount of the order, items' included
  std::optional<core::Discount> discount;
  std::int64_t total_cents = 0;
  std::int64_t balance_cents = 0;
  bool tax_inclusive = false;
  std::optional<std::int64_t> closed_at;
  std::vector<PrintTax> taxes;
  std::vector<PrintPayment> payments;
  std::vector<PrintItem> items;
};

// The order as its documents print it: every line (voided ones too; the builders leave them
// out), each line's chosen options' names and its removed or extra ingredients by name.
PrintOrder to_print_order(const core::Order& order);

}  // namespace kelpo::devices
