#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "core/reports/records.hpp"
#include "core/reports/sales_records.hpp"
#include "core/shifts/records.hpp"

// The day at a glance, as GET /reports/dashboard answers it.
namespace kelpo::core {

struct Dashboard {
  std::int64_t day_start = 0;
  SalesSummary today;
  std::int64_t tips_cents = 0;
  std::vector<BreakdownLine> top_products;
  std::vector<BreakdownLine> by_hour;
  std::int64_t open_orders = 0;
  std::int64_t open_orders_cents = 0;
  std::vector<LowStockLine> low_stock;
  std::optional<Shift> shift;
  SalesSummary previous;
  std::vector<BreakdownLine> previous_by_hour;
  std::vector<BreakdownLine> by_category;
  std::vector<BreakdownLine> by_staff;
  std::vector<MethodLine> methods;
  std::vector<BreakdownLine> last_days;
  Voids voids;
  std::int64_t tables_busy = 0;
  std::int64_t tables_total = 0;
  std::int64_t pending_requests = 0;
};

constexpr auto describe(json::For<Dashboard>) {
  using json::field;
  using D = Dashboard;
  return json::record<D>(
             "Dashboard", field("dayStart", &D::day_start).doc("Local midnight today, Unix ms."),
             field("today", &D::today), field("tipsCents", &D::tips_cents),
             field("topProducts", &D::top_products)
                 .doc("Best sellers today by net sales (up to 5)."),
             field("byHour", &D::by_hour), field("openOrders", &D::open_orders),
             field("openOrdersCents", &D::open_orders_cents), field("lowStock", &D::low_stock),
             field("shift", &D::shift),
             field("previous", &D::previous)
                 .doc("The same weekday last week, up to this time of day: for \"vs. last\n"
                      "Saturday\" deltas."),
             field("previousByHour", &D::previous_by_hour)
                 .doc("That whole day last week by hour (label = local hour), for a ghost\n"
                      "series behind today's."),
             field("byCategory", &D::by_category)
                 .doc("Today's net sales by category, biggest first."),
             field("byStaff", &D::by_staff)
                 .doc("Today's orders (quantity) and net sales by who took them."),
             field("methods", &D::methods)
                 .doc("Today's payments by method (cash, card), with tips."),
             field("lastDays", &D::last_days)
                 .doc("The last 7 days including today, oldest first, one line per day\n"
                      "(label = local date \"2026-10-10\"; days without sales are zero)."),
             field("voids", &D::voids),
             field("tablesBusy", &D::tables_busy)
                 .doc("Tables with an open order, out of all tables."),
             field("tablesTotal", &D::tables_total),
             field("pendingRequests", &D::pending_requests)
                 .doc("Guest requests from table tablets still waiting for staff."))
      .doc("Today at a glance.");
}

}  // namespace kelpo::core
