#include "core/reports/sales_summary.hpp"

#include <algorithm>
#include <string>

namespace kelpo::core::reports {
namespace {

void add(BreakdownTotals& totals, std::int64_t quantity, std::int64_t net) {
  totals.quantity += quantity;
  totals.net_cents += net;
}

MethodLine& line_of(std::vector<MethodLine>& methods, Method method) {
  return methods[method == Method::Cash ? 0 : 1];
}

}  // namespace

std::vector<BreakdownLine> collect_breakdown(TotalsMap totals) {
  std::vector<BreakdownLine> lines;
  lines.reserve(totals.size());
  drain_totals_map(totals, lines);
  return lines;
}

std::vector<BreakdownLine> sorted_breakdown_lines(TotalsMap totals) {
  std::vector<BreakdownLine> lines = collect_breakdown(std::move(totals));
  std::stable_sort(lines.begin(), lines.end(), [](const BreakdownLine& a, const BreakdownLine& b) {
    if (a.net_cents != b.net_cents) return a.net_cents > b.net_cents;
    return a.label < b.label;
  });
  return lines;
}

std::vector<BreakdownLine> collect_breakdown(const std::map<int, BreakdownTotals>& totals) {
  std::vector<BreakdownLine> lines;
  lines.reserve(totals.size());
  for (const auto& [hour, sums] : totals) {
    std::string label = std::to_string(hour);
    if (label.size() < 2) label.insert(0, 2 - label.size(), '0');
    lines.push_back(BreakdownLine{std::move(label), sums.quantity, sums.net_cents});
  }
  return lines;
}

void drain_totals_map(TotalsMap& totals, std::vector<BreakdownLine>& out) {
  while (!totals.empty()) {
    auto entry = totals.extract(totals.begin());
    out.push_back(
        BreakdownLine{std::move(entry.key()), entry.mapped().quantity, entry.mapped().net_cents});
  }
}

ReportBody summarize_sales(const SalesData& data) {
  ReportBody body;
  SalesSummary& sales = body.sales;
  TotalsMap by_category;
  TotalsMap by_product;
  TotalsMap by_staff;
  TotalsMap by_day;
  std::map<int, BreakdownTotals> by_hour;

  for (const SoldOrder& order : data.orders) {
    const std::int64_t net =
        order.subtotal_cents - order.discount_cents - (order.tax_inclusive ? order.tax_cents : 0);
    sales.orders += 1;
    sales.gross_cents += order.subtotal_cents;
    sales.discount_cents += order.discount_cents;
    sales.net_cents += net;
    sales.tax_cents += order.tax_cents;
    sales.total_cents += order.total_cents;
    add(by_staff[order.staff_name], 1, net);
    add(by_hour[order.local_hour], 1, net);
    add(by_day[order.local_day], 1, net);
  }
  for (const SoldLine& line : data.lines) {
    const std::int64_t line_net = line.amount_cents - (line.tax_inclusive ? line.tax_cents : 0);
    add(by_category[line.category_name], line.quantity, line_net);
    add(by_product[line.product_name], line.quantity, line_net);
  }
  sales.average_ticket_cents = sales.orders == 0 ? 0 : sales.total_cents / sales.orders;

  body.methods = {MethodLine{.method = Method::Cash}, MethodLine{.method = Method::Card}};
  for (const SalePayment& payment : data.payments) {
    MethodLine& line = line_of(body.methods, payment.method);
    line.count += 1;
    line.amount_cents += payment.amount_cents;
    line.tip_cents += payment.tip_cents;
    body.tips_cents += payment.tip_cents;
  }
  for (const SaleRefund& refund : data.refunds) {
    line_of(body.methods, refund.method).refunded_cents += refund.amount_cents;
  }

  Drawer& drawer = body.drawer;
  const MethodLine& cash = body.methods[0];
  drawer.opening_float_cents = data.opening_float_cents;
  drawer.cash_sales_cents = cash.amount_cents;
  drawer.cash_tips_cents = cash.tip_cents;
  drawer.cash_refunds_cents = cash.refunded_cents;
  for (const DrawerMovement& movement : data.cash_movements) {
    (movement.kind == CashKind::In ? drawer.cash_in_cents : drawer.cash_out_cents) +=
        movement.amount_cents;
  }
  drawer.expected_cents = drawer.opening_float_cents + drawer.cash_sales_cents +
                          drawer.cash_tips_cents - drawer.cash_refunds_cents +
                          drawer.cash_in_cents - drawer.cash_out_cents;
  if (data.counted_cash_cents) {
    drawer.counted_cents = *data.counted_cash_cents;
    drawer.over_short_cents = *data.counted_cash_cents - drawer.expected_cents;
  }

  body.by_category = sorted_breakdown_lines(std::move(by_category));
  body.by_product = sorted_breakdown_lines(std::move(by_product));
  body.by_staff = sorted_breakdown_lines(std::move(by_staff));
  body.by_hour = collect_breakdown(by_hour);
  body.by_day = collect_breakdown(std::move(by_day));
  body.voids = data.voids;
  return body;
}

}  // namespace kelpo::core::reports
