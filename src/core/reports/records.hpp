#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/orders/sale_enums.hpp"

namespace kelpo::core {

struct SalesSummary {
  std::int64_t orders = 0;
  std::int64_t gross_cents = 0;  // before discounts
  std::int64_t discount_cents = 0;
  std::int64_t net_cents = 0;  // after discounts, before added tax
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;  // what customers were charged for paid orders
  std::int64_t average_ticket_cents = 0;

  bool operator==(const SalesSummary&) const = default;
};

struct MethodLine {
  Method method = Method::Cash;
  std::int64_t count = 0;
  std::int64_t amount_cents = 0;
  std::int64_t tip_cents = 0;
  std::int64_t refunded_cents = 0;

  bool operator==(const MethodLine&) const = default;
};

// The cash drawer's reconciliation; counted and over/short are known only once cash is counted.
struct Drawer {
  std::int64_t opening_float_cents = 0;
  std::int64_t cash_sales_cents = 0;
  std::int64_t cash_tips_cents = 0;
  std::int64_t cash_refunds_cents = 0;
  std::int64_t cash_in_cents = 0;
  std::int64_t cash_out_cents = 0;
  std::int64_t expected_cents = 0;
  std::optional<std::int64_t> counted_cents;
  std::optional<std::int64_t> over_short_cents;

  bool operator==(const Drawer&) const = default;
};

struct BreakdownLine {
  std::string label;
  std::int64_t quantity = 0;
  std::int64_t net_cents = 0;

  bool operator==(const BreakdownLine&) const = default;
};

struct Voids {
  std::int64_t items = 0;
  std::int64_t items_cents = 0;
  std::int64_t orders = 0;

  bool operator==(const Voids&) const = default;
};

// The body shared by the X and Z reports of a shift and the sales report of a period.
struct ReportBody {
  SalesSummary sales;
  std::vector<MethodLine> methods;  // always cash, then card
  Drawer drawer;
  std::vector<BreakdownLine> by_category;
  std::vector<BreakdownLine> by_product;
  std::vector<BreakdownLine> by_staff;
  std::vector<BreakdownLine> by_hour;
  std::vector<BreakdownLine> by_day;
  Voids voids;
  std::int64_t tips_cents = 0;
};

// One ingredient of the stock usage report of a period.
struct UsageLine {
  std::string ingredient_id;
  std::string name;
  std::int64_t opening_milli = 0;
  std::int64_t purchased_milli = 0;
  std::int64_t sold_milli = 0;
  std::int64_t void_returned_milli = 0;
  std::int64_t waste_milli = 0;
  std::int64_t variance_milli = 0;
  std::int64_t closing_milli = 0;
  std::int64_t variance_cents = 0;
  BaseUnit unit = BaseUnit::Pc;

  bool operator==(const UsageLine&) const = default;
};

// The costing of one size of a product: ingredient cost of one unit with the default choices,
// net price, food cost (none when the net price is 0 or below) and margin.
struct SizeCosting {
  std::string size_id;
  std::string name;
  std::int64_t price_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t net_price_cents = 0;
  std::optional<std::int64_t> food_cost_bp;
  std::int64_t margin_cents = 0;

  bool operator==(const SizeCosting&) const = default;
};

}  // namespace kelpo::core
