#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/json/record.hpp"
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

constexpr auto describe(json::For<SalesSummary>) {
  using json::field;
  using S = SalesSummary;
  return json::record<S>(
      "SalesSummary", field("orders", &S::orders),
      field("grossCents", &S::gross_cents).doc("Before discounts."),
      field("discountCents", &S::discount_cents),
      field("netCents", &S::net_cents)
          .doc("After discounts, before added tax (= category/product/staff/hour totals)."),
      field("taxCents", &S::tax_cents),
      field("totalCents", &S::total_cents).doc("What customers were charged for paid orders."),
      field("averageTicketCents", &S::average_ticket_cents));
}

constexpr auto describe(json::For<MethodLine>) {
  using json::field;
  using M = MethodLine;
  return json::record<M>("MethodLine", field("method", &M::method), field("count", &M::count),
                         field("amountCents", &M::amount_cents), field("tipCents", &M::tip_cents),
                         field("refundedCents", &M::refunded_cents));
}

constexpr auto describe(json::For<Drawer>) {
  using json::field;
  using D = Drawer;
  return json::record<D>(
      "Drawer", field("openingFloatCents", &D::opening_float_cents),
      field("cashSalesCents", &D::cash_sales_cents), field("cashTipsCents", &D::cash_tips_cents),
      field("cashRefundsCents", &D::cash_refunds_cents), field("cashInCents", &D::cash_in_cents),
      field("cashOutCents", &D::cash_out_cents),
      field("expectedCents", &D::expected_cents)
          .doc("float + sales + tips \u2212 refunds + in \u2212 out."),
      field("countedCents", &D::counted_cents),
      field("overShortCents", &D::over_short_cents)
          .doc("counted \u2212 expected: positive = over, negative = short."));
}

constexpr auto describe(json::For<BreakdownLine>) {
  using json::field;
  using B = BreakdownLine;
  return json::record<B>("BreakdownLine", field("label", &B::label),
                         field("quantity", &B::quantity), field("netCents", &B::net_cents));
}

constexpr auto describe(json::For<Voids>) {
  using json::field;
  return json::record<Voids>("Voids", field("items", &Voids::items),
                             field("itemsCents", &Voids::items_cents),
                             field("orders", &Voids::orders));
}

constexpr auto describe(json::For<ReportBody>) {
  using json::field;
  using R = ReportBody;
  return json::record<R>(
      "ReportBody", field("sales", &R::sales), field("methods", &R::methods),
      field("drawer", &R::drawer),
      field("byCategory", &R::by_category).doc("Net sales by category, biggest first."),
      field("byProduct", &R::by_product),
      field("byStaff", &R::by_staff).doc("Orders (as quantity) and net sales by who took them."),
      field("byHour", &R::by_hour).doc("Label is the local hour (\"13\"); in hour order."),
      field("byDay", &R::by_day).doc("Label is the local date (\"2026-10-10\"); in date order."),
      field("voids", &R::voids), field("tipsCents", &R::tips_cents));
}

// The sales of a period [from, to): the report body beside the period it covers.
struct SalesReport {
  std::int64_t from = 0;
  std::int64_t to = 0;
  ReportBody body;
};

constexpr auto describe(json::For<SalesReport>) {
  using json::field;
  return json::record<SalesReport>("SalesReport", field("from", &SalesReport::from),
                                   field("to", &SalesReport::to), json::flatten(&SalesReport::body))
      .doc(
          "Sales in a date range: the same numbers as a shift's X/Z report, plus\n"
          "a breakdown by day (the drawer section is empty: it belongs to shifts).");
}

// An ingredient at or below its low-stock level.
struct LowStockLine {
  std::string ingredient_id;
  std::string name;
  BaseUnit base_unit = BaseUnit::Pc;
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_stock_milli;

  bool operator==(const LowStockLine&) const = default;
};

constexpr auto describe(json::For<LowStockLine>) {
  using json::field;
  using L = LowStockLine;
  return json::record<L>("LowStockLine", field("ingredientId", &L::ingredient_id),
                         field("name", &L::name), field("baseUnit", &L::base_unit),
                         field("onHandMilli", &L::on_hand_milli).i64_ref(),
                         field("lowStockMilli", &L::low_stock_milli).i64_ref());
}

// One live ingredient of the stock report.
struct StockLine {
  std::string ingredient_id;
  std::string name;
  std::optional<std::string> category;  // none without a live category
  BaseUnit base_unit = BaseUnit::Pc;
  std::int64_t on_hand_milli = 0;  // as stored; may be negative
  std::int64_t value_cents = 0;
  bool is_low = false;

  bool operator==(const StockLine&) const = default;
};

constexpr auto describe(json::For<StockLine>) {
  using json::field;
  using L = StockLine;
  return json::record<L>(
      "StockLine", field("ingredientId", &L::ingredient_id), field("name", &L::name),
      field("category", &L::category), field("baseUnit", &L::base_unit),
      field("onHandMilli", &L::on_hand_milli).i64_ref(),
      field("valueCents", &L::value_cents).doc("On hand (never below zero) \u00d7 current cost."),
      field("isLow", &L::is_low));
}

struct StockReport {
  std::vector<StockLine> lines;
  std::int64_t total_value_cents = 0;

  bool operator==(const StockReport&) const = default;
};

constexpr auto describe(json::For<StockReport>) {
  using json::field;
  return json::record<StockReport>("StockReport", field("lines", &StockReport::lines),
                                   field("totalValueCents", &StockReport::total_value_cents));
}

// One ingredient of the stock usage report of a period.
struct UsageLine {
  std::string ingredient_id;
  std::string name;
  BaseUnit unit = BaseUnit::Pc;
  std::int64_t opening_milli = 0;
  std::int64_t purchased_milli = 0;
  std::int64_t sold_milli = 0;
  std::int64_t void_returned_milli = 0;
  std::int64_t waste_milli = 0;
  std::int64_t variance_milli = 0;
  std::int64_t closing_milli = 0;
  std::int64_t variance_cents = 0;

  bool operator==(const UsageLine&) const = default;
};

constexpr auto describe(json::For<UsageLine>) {
  using json::field;
  using L = UsageLine;
  return json::record<L>(
             "UsageLine", field("ingredientId", &L::ingredient_id), field("name", &L::name),
             field("baseUnit", &L::unit), field("openingMilli", &L::opening_milli).i64_ref(),
             field("purchasedMilli", &L::purchased_milli).i64_ref(),
             field("soldMilli", &L::sold_milli)
                 .i64_ref()
                 .doc("Theoretical usage: what recipes say sales consumed (negative)."),
             field("voidReturnedMilli", &L::void_returned_milli).i64_ref(),
             field("wasteMilli", &L::waste_milli).i64_ref().doc("Recorded waste (negative)."),
             field("varianceMilli", &L::variance_milli)
                 .i64_ref()
                 .doc("Count corrections and manual adjustments: negative = missing stock\n"
                      "nobody recorded (theft, over-portioning, unrecorded waste)."),
             field("closingMilli", &L::closing_milli).i64_ref(),
             field("varianceCents", &L::variance_cents).doc("`variance_milli` at current cost."))
      .doc(
          "Where each ingredient's stock went in a period. Opening + every column\n"
          "= closing, so the report always reconciles.");
}

struct UsageReport {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::vector<UsageLine> lines;
  std::int64_t total_variance_cents = 0;

  bool operator==(const UsageReport&) const = default;
};

constexpr auto describe(json::For<UsageReport>) {
  using json::field;
  using R = UsageReport;
  return json::record<R>("UsageReport", field("from", &R::from), field("to", &R::to),
                         field("lines", &R::lines),
                         field("totalVarianceCents", &R::total_variance_cents));
}

// One product size of the food-cost report.
struct FoodCostLine {
  std::string product_id;
  std::string name;
  std::optional<std::string> size_name;  // only when the recipe has two or more live sizes
  std::string category_name;
  std::int64_t price_cents = 0;
  std::int64_t net_price_cents = 0;
  std::int64_t cost_cents = 0;
  std::optional<std::int64_t> food_cost_bp;  // none when the net price is 0 or below
  std::int64_t margin_cents = 0;
  bool tracks_inventory = false;

  bool operator==(const FoodCostLine&) const = default;
};

constexpr auto describe(json::For<FoodCostLine>) {
  using json::field;
  using L = FoodCostLine;
  return json::record<L>(
      "FoodCostLine", field("productId", &L::product_id), field("name", &L::name),
      field("sizeName", &L::size_name)
          .doc("The size, when the product's recipe has more than one."),
      field("categoryName", &L::category_name), field("priceCents", &L::price_cents),
      field("netPriceCents", &L::net_price_cents), field("costCents", &L::cost_cents),
      field("foodCostBp", &L::food_cost_bp), field("marginCents", &L::margin_cents),
      field("tracksInventory", &L::tracks_inventory)
          .doc("Something in its recipe is an inventory item; without it the cost is\n"
               "meaningless (docs/design/product-page.md)."));
}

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
