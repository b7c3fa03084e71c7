#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/sale_enums.hpp"
#include "core/reports/breakdown.hpp"

// What the sales of a period or a shift add up to: the summary, the payment methods, the drawer,
// the breakdowns and the voids, as the X/Z report and the sales report answer them.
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

}  // namespace kelpo::core
