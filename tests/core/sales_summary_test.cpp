#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/reports/sales_summary.hpp"

using kelpo::core::BreakdownLine;
using kelpo::core::BreakdownTotals;
using kelpo::core::CashKind;
using kelpo::core::Drawer;
using kelpo::core::Method;
using kelpo::core::MethodLine;
using kelpo::core::SalesData;
using kelpo::core::SalesSummary;
using kelpo::core::SoldLine;
using kelpo::core::SoldOrder;
using kelpo::core::TotalsMap;
using kelpo::core::Voids;
namespace reports = kelpo::core::reports;

using Lines = std::vector<BreakdownLine>;

namespace {

SoldOrder order(const char* staff, const char* day, int hour, std::int64_t subtotal,
                std::int64_t discount, std::int64_t tax, std::int64_t total, bool inclusive) {
  return SoldOrder{staff, day, hour, subtotal, discount, tax, total, inclusive};
}

SoldLine line(const char* product, const char* category, std::int64_t qty, std::int64_t amount,
              std::int64_t tax, bool inclusive = false) {
  return SoldLine{"p-" + std::string(product), product, category, qty, amount, tax, inclusive};
}

}  // namespace

TEST(SalesSummary, EmptyPeriodGivesZerosAndTwoMethodLines) {
  const auto body = reports::summarize_sales(SalesData{});
  EXPECT_EQ(body.sales, SalesSummary{});
  EXPECT_EQ(body.methods, (std::vector<MethodLine>{{Method::Cash}, {Method::Card}}));
  EXPECT_EQ(body.drawer, Drawer{});
  EXPECT_FALSE(body.drawer.counted_cents.has_value());
  EXPECT_FALSE(body.drawer.over_short_cents.has_value());
  EXPECT_TRUE(body.by_category.empty() && body.by_product.empty() && body.by_staff.empty() &&
              body.by_hour.empty() && body.by_day.empty());
  EXPECT_EQ(body.tips_cents, 0);
}

TEST(SalesSummary, SumsOrdersLinesPaymentsAndTheDrawer) {
  SalesData data;
  // Tax-exclusive order: net is subtotal - discount.
  data.orders.push_back(order("Ana", "2026-10-10", 9, 1000, 100, 144, 1044, false));
  // Tax-inclusive order: the tax inside the prices is left out of net.
  data.orders.push_back(order("Bob", "2026-10-11", 13, 1160, 0, 160, 1160, true));
  data.lines = {line("Pizza", "Food", 2, 900, 144), line("Soda", "Drinks", 1, 580, 80, true),
                line("Pizza", "Food", 1, 580, 80, true)};
  data.payments = {{1044, 50, Method::Cash}, {1160, 100, Method::Card}, {500, 0, Method::Cash}};
  data.refunds = {{200, Method::Cash}, {60, Method::Card}};
  data.cash_movements = {{1000, CashKind::In}, {300, CashKind::Out}, {50, CashKind::In}};
  data.opening_float_cents = 5000;
  data.counted_cash_cents = 7000;
  data.voids = Voids{2, 350, 1};

  const auto body = reports::summarize_sales(data);
  EXPECT_EQ(body.sales, (SalesSummary{2, 2160, 100, 1900, 304, 2204, 1102}));
  EXPECT_EQ(body.methods, (std::vector<MethodLine>{{Method::Cash, 2, 1544, 50, 200},
                                                   {Method::Card, 1, 1160, 100, 60}}));
  EXPECT_EQ(body.tips_cents, 150);
  // expected = float + sales + tips - refunds + in - out
  EXPECT_EQ(body.drawer, (Drawer{5000, 1544, 50, 200, 1050, 300, 7144, 7000, -144}));
  EXPECT_EQ(body.by_category, (Lines{{"Food", 3, 1400}, {"Drinks", 1, 500}}));
  EXPECT_EQ(body.by_product, (Lines{{"Pizza", 3, 1400}, {"Soda", 1, 500}}));
  EXPECT_EQ(body.by_staff, (Lines{{"Bob", 1, 1000}, {"Ana", 1, 900}}));
  EXPECT_EQ(body.by_hour, (Lines{{"09", 1, 900}, {"13", 1, 1000}}));
  EXPECT_EQ(body.by_day, (Lines{{"2026-10-10", 1, 900}, {"2026-10-11", 1, 1000}}));
  EXPECT_EQ(body.voids, (Voids{2, 350, 1}));
}

TEST(SalesSummary, AverageTicketDropsTheFraction) {
  SalesData data;
  for (const std::int64_t total : {100, 100, 101}) {
    data.orders.push_back(order("Ana", "2026-01-01", 12, total, 0, 0, total, false));
  }
  EXPECT_EQ(reports::summarize_sales(data).sales.average_ticket_cents, 100);
}

TEST(SalesSummary, DrawerOverShortOnlyWhenCounted) {
  SalesData data;
  data.opening_float_cents = 10'000;
  data.counted_cash_cents = 9'500;
  const auto drawer = reports::summarize_sales(data).drawer;
  EXPECT_EQ(drawer.expected_cents, 10'000);
  EXPECT_EQ(drawer.counted_cents, 9'500);
  EXPECT_EQ(drawer.over_short_cents, -500);
}

TEST(SalesSummary, EqualAmountsListByLabelBytes) {
  SalesData data;
  data.orders.push_back(order("zoe", "2026-01-02", 23, 600, 0, 0, 600, false));
  data.lines = {line("b", "apple", 1, 100, 0), line("a", "Apple", 1, 100, 0),
                line("c", "Zucchini", 1, 100, 0), line("d", "Bread", 1, 300, 0)};
  data.orders.push_back(order("amy", "2026-01-01", 0, 600, 0, 0, 600, false));
  const auto body = reports::summarize_sales(data);
  // Names that differ in case are different entries; upper case sorts first in bytes.
  EXPECT_EQ(body.by_category,
            (Lines{{"Bread", 1, 300}, {"Apple", 1, 100}, {"Zucchini", 1, 100}, {"apple", 1, 100}}));
  EXPECT_EQ(body.by_staff, (Lines{{"amy", 1, 600}, {"zoe", 1, 600}}));
  EXPECT_EQ(body.by_hour, (Lines{{"00", 1, 600}, {"23", 1, 600}}));
  EXPECT_EQ(body.by_day, (Lines{{"2026-01-01", 1, 600}, {"2026-01-02", 1, 600}}));
}

TEST(SalesBreakdown, CollectAndDrainInKeyOrder) {
  TotalsMap totals{{"b", {1, 2}}, {"a", {3, 4}}};
  EXPECT_EQ(reports::collect_breakdown(totals), (Lines{{"a", 3, 4}, {"b", 1, 2}}));

  Lines out{{"kept", 0, 0}};
  reports::drain_totals_map(totals, out);
  EXPECT_TRUE(totals.empty());
  EXPECT_EQ(out, (Lines{{"kept", 0, 0}, {"a", 3, 4}, {"b", 1, 2}}));

  const std::map<int, BreakdownTotals> hours{{13, {1, 5}}, {0, {2, 6}}, {9, {3, 7}}};
  EXPECT_EQ(reports::collect_breakdown(hours), (Lines{{"00", 2, 6}, {"09", 3, 7}, {"13", 1, 5}}));
}

TEST(SalesBreakdown, SortedLinesBiggestNetFirstThenLabelBytes) {
  struct Case {
    const char* what;
    TotalsMap totals;
    Lines want;
  };
  const std::vector<Case> cases{
      {"empty", {}, {}},
      {"one line", {{"Tea", {2, 300}}}, {{"Tea", 2, 300}}},
      {"net decides before quantity and label",
       {{"a", {9, 100}}, {"b", {1, 500}}, {"c", {5, -20}}},
       {{"b", 1, 500}, {"a", 9, 100}, {"c", 5, -20}}},
      {"equal net: label bytes, upper case and prefixes first",
       {{"ab", {1, 100}}, {"a", {7, 100}}, {"B", {3, 100}}, {"Zed", {1, 700}}},
       {{"Zed", 1, 700}, {"B", 3, 100}, {"a", 7, 100}, {"ab", 1, 100}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reports::sorted_breakdown_lines(c.totals), c.want) << c.what;
  }
}
