#include "store/sales/dashboard.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/reports/sales_summary.hpp"
#include "core/stored_enum.hpp"
#include "core/time_zone.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/rows/inventory.hpp"
#include "store/rows/sales.hpp"
#include "store/sales/local_day_hours.hpp"
#include "store/sales/sales.hpp"
#include "store/shifts/shifts.hpp"
#include "store/try.hpp"

namespace kelpo::store::sales {
namespace {

constexpr std::int64_t kWeekMs = 604'800'000;

core::ReportBody fold(core::SalesData data) { return core::reports::summarize_sales(data); }

// A period [from, to) whose paid orders the fold sums; only their totals, times and taxes are
// read, so its body has the sales, hours and days of a full gathering and nothing else.
struct OrderTotals {
  std::int64_t from = 0;
  std::int64_t to = 0;
  core::SalesData data;
};

// Reads the paid orders of every period in one range scan, from the first period's start to the
// last one's end, and hands each order to the periods holding its closing time.
StoreResult<void> gather_order_totals(db::Connection& connection, std::string_view zone,
                                      std::span<OrderTotals> periods) {
  std::int64_t from = std::numeric_limits<std::int64_t>::max();
  std::int64_t to = std::numeric_limits<std::int64_t>::min();
  for (const OrderTotals& period : periods) {
    from = std::min(from, period.from);
    to = std::max(to, period.to);
  }
  if (from >= to) return {};
  KELPO_TRY_ASSIGN(const bool inclusive, orders::tax_inclusive(connection));
  LocalDayHours local_times(zone);
  // The comparisons fold no staff member, so the staff ids the query reads are left unnamed.
  return connection.query(sales::kPaidTotalsOfPeriod, from, to)
      .for_each([&](const db::Row& r) -> db::Result<void> {
        KELPO_TRY_ASSIGN(auto row, db::read_record<PaidTotalsRow>(r));
        // The range holds only orders with a closing time.
        const std::int64_t closed_at = row.closed_at.value_or(from);
        core::SoldOrder& order = row.order;
        order.tax_inclusive = inclusive;
        const auto& local = local_times.at(closed_at);
        order.local_day = local.day;
        order.local_hour = local.hour;
        for (OrderTotals& period : periods) {
          if (closed_at >= period.from && closed_at < period.to) {
            period.data.orders.push_back(order);
          }
        }
        return {};
      });
}

StoreResult<core::Dashboard> read_dashboard(db::Connection& connection, std::int64_t now_ms) {
  namespace tz = core::time_zone;
  KELPO_TRY_ASSIGN(const std::string zone, location_timezone(connection));
  core::Dashboard d;
  d.day_start = tz::local_day_start(zone, now_ms);

  KELPO_TRY_ASSIGN(auto today_data,
                   collect_sales(connection, SalesScope::of_period(d.day_start, now_ms + 1)));
  core::ReportBody today = fold(std::move(today_data));
  d.today = today.sales;
  d.tips_cents = today.tips_cents;
  d.top_products.assign(
      today.by_product.begin(),
      today.by_product.begin() +
          static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, today.by_product.size())));
  d.by_hour = today.by_hour;
  d.by_category = today.by_category;
  d.by_staff = today.by_staff;
  d.methods = today.methods;
  d.voids = today.voids;

  // Last week's day is the local date seven dates back, whatever the days in between lasted.
  const std::int64_t week_ago = now_ms - kWeekMs;
  const std::int64_t week_start = tz::local_day_start(zone, now_ms, 7);
  const std::int64_t week_next = tz::local_day_start(zone, now_ms, 6);
  std::array<OrderTotals, 3> periods{{
      {.from = week_start, .to = week_ago + 1, .data = {}},  // last week's day so far
      {.from = week_start, .to = week_next, .data = {}},     // last week's whole day
      {.from = week_next, .to = now_ms + 1, .data = {}},     // the last seven days
  }};
  KELPO_TRY(gather_order_totals(connection, zone, periods));
  d.previous = fold(std::move(periods[0].data)).sales;
  d.previous_by_hour = fold(std::move(periods[1].data)).by_hour;
  const auto by_day = fold(std::move(periods[2].data)).by_day;
  for (int back = 6; back >= 0; --back) {
    std::string label = tz::local_date_label(zone, now_ms, back);
    core::BreakdownLine line{label, 0, 0};
    for (const auto& found : by_day) {
      if (found.label == label) line = found;
    }
    d.last_days.push_back(std::move(line));
  }

  KELPO_TRY(
      connection
          .query("SELECT (SELECT COUNT(*) FROM dining_table t WHERE t.archived_at IS NULL AND "
                 "(t.joined_to IS NOT NULL\n"
                 "   OR EXISTS (SELECT 1 FROM orders o WHERE o.table_id = t.id AND o.status "
                 "= 'open'))),\n"
                 "       (SELECT COUNT(*) FROM dining_table WHERE archived_at IS NULL)")
          .for_each([&](const db::Row& r) -> db::Result<void> {
            KELPO_TRY_ASSIGN(d.tables_busy, r.get_at<std::int64_t>(0));
            KELPO_TRY_ASSIGN(d.tables_total, r.get_at<std::int64_t>(1));
            return {};
          }));
  KELPO_TRY_ASSIGN(d.pending_requests,
                   connection.query("SELECT COUNT(*) FROM service_request WHERE status = 'pending'")
                       .fetch_scalar<std::int64_t>());
  KELPO_TRY(connection
                .query("SELECT COUNT(*), COALESCE(SUM(total_cents - paid_cents), 0) FROM orders "
                       "WHERE status = 'open'")
                .for_each([&](const db::Row& r) -> db::Result<void> {
                  KELPO_TRY_ASSIGN(d.open_orders, r.get_at<std::int64_t>(0));
                  KELPO_TRY_ASSIGN(d.open_orders_cents, r.get_at<std::int64_t>(1));
                  return {};
                }));
  KELPO_TRY_ASSIGN(auto ingredients,
                   connection.query(inventory::kIngredientList).fetch_all<IngredientRow>());
  for (auto& row : ingredients) {
    const auto& stock = row.ingredient;
    if (!stock.low_stock_milli || stock.on_hand_milli > *stock.low_stock_milli) continue;
    core::Ingredient i = std::move(row).record();
    d.low_stock.push_back(core::LowStockLine{.ingredient_id = std::move(i.id),
                                             .name = std::move(i.name),
                                             .base_unit = i.base_unit,
                                             .on_hand_milli = i.on_hand_milli,
                                             .low_stock_milli = i.low_stock_milli});
  }
  KELPO_TRY_ASSIGN(d.shift, shifts::current_shift(connection));
  return d;
}

}  // namespace

StoreResult<core::Dashboard> dashboard(db::Connection& connection, std::int64_t now_ms) {
  if (!connection.in_autocommit()) return read_dashboard(connection, now_ms);
  KELPO_TRY_ASSIGN(auto snapshot, db::Transaction::begin_deferred(connection));
  KELPO_TRY_ASSIGN(auto board, read_dashboard(snapshot, now_ms));
  KELPO_TRY(snapshot.commit());
  return board;
}

}  // namespace kelpo::store::sales
