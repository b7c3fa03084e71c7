#include "store/sales/sales.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/reports/sales_csv.hpp"
#include "core/stored_enum.hpp"
#include "core/time_zone.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/rows/inventory.hpp"
#include "store/rows/sales.hpp"
#include "store/sales/sold_lines.hpp"
#include "store/shifts/shifts.hpp"
#include "store/try.hpp"

namespace kelpo::store::sales {
namespace {

constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kWeekMs = 604'800'000;

// The unvoided lines of the orders the scope's paid-order query (its text spliced in) selects,
// all in one statement, as summed_lines reads them.
std::string lines_of(std::string_view paid_orders) {
  return "WITH sold AS (" + std::string(paid_orders) +
         ")\n"
         "SELECT i.product_id, i.name_snapshot, i.quantity, i.subtotal_cents - i.discount_cents,\n"
         "       i.tax_cents\n"
         "  FROM sold o JOIN order_item i ON i.order_id = o.id\n"
         " WHERE i.voided_at IS NULL";
}

// local_day_hour for many instants in one zone, converting once per quarter hour: every zone's
// offset and every change of it since 1972 falls on a quarter hour, so all instants of one UTC
// quarter hour share their local date and hour.
class LocalDayHours {
 public:
  explicit LocalDayHours(std::string_view zone) : zone_(zone) {}
  const core::time_zone::LocalDayHour& at(std::int64_t ms) {
    constexpr std::int64_t kQuarterHourMs = 900'000;
    const std::int64_t quarter = ms >= 0 ? ms / kQuarterHourMs : (ms + 1) / kQuarterHourMs - 1;
    auto [slot, added] = known_.try_emplace(quarter);
    if (added) slot->second = core::time_zone::local_day_hour(zone_, ms);
    return slot->second;
  }

 private:
  std::string_view zone_;
  std::unordered_map<std::int64_t, core::time_zone::LocalDayHour> known_;
};

// The statements of one kind of scope: a shift's (?1 its id) or a period's ([?1, ?2)). Apart,
// not one text with a CASE on the kind, so that each can use its own index.
struct ScopeQueries {
  std::string_view paid_orders;
  std::string lines;
  std::string_view payments;
  std::string_view refunds;
  std::string_view voided_orders;
};

const ScopeQueries kOfShift{
    .paid_orders = sales::kPaidTotalsOfShift,
    .lines = lines_of(sales::kPaidOrdersOfShift),
    .payments = "SELECT method, amount_cents, tip_cents FROM payment WHERE shift_id = ?1",
    .refunds =
        "SELECT p.method, r.amount_cents FROM refund r JOIN payment p ON p.id = r.payment_id\n"
        " WHERE r.shift_id = ?1",
    .voided_orders = "SELECT COUNT(*) FROM orders WHERE status = 'voided' AND shift_id = ?1",
};

const ScopeQueries kOfPeriod{
    .paid_orders = sales::kPaidTotalsOfPeriod,
    .lines = lines_of(sales::kPaidOrdersOfPeriod),
    .payments =
        "SELECT method, amount_cents, tip_cents FROM payment\n"
        " WHERE created_at >= ?1 AND created_at < ?2",
    .refunds = sales::kRefundsOfPeriod,
    .voided_orders =
        "SELECT COUNT(*) FROM orders WHERE status = 'voided'\n"
        "   AND closed_at >= ?1 AND closed_at < ?2",
};

// Runs `sql` with the scope's parameters: the shift's id, or the period's bounds.
db::Query scoped(db::Connection& connection, std::string_view sql, const SalesScope& scope) {
  if (scope.shift) return connection.query(sql, scope.shift->id);
  return connection.query(sql, scope.from, scope.to);
}

core::ReportBody fold(core::SalesData data) { return core::reports::summarize_sales(data); }

// The CSV rows of one grouped kind, with its first header; none for any other kind.
std::optional<std::pair<std::string, const std::vector<core::BreakdownLine>*>> grouped_lines(
    const core::ReportBody& body, std::string_view kind) {
  if (kind == "products") return std::pair{std::string("product"), &body.by_product};
  if (kind == "categories") return std::pair{std::string("category"), &body.by_category};
  if (kind == "staff") return std::pair{std::string("staff"), &body.by_staff};
  if (kind == "hours") return std::pair{std::string("hour"), &body.by_hour};
  if (kind == "days") return std::pair{std::string("day"), &body.by_day};
  return std::nullopt;
}

}  // namespace

SalesScope SalesScope::of_shift(core::Shift shift) {
  SalesScope scope;
  scope.from = shift.opened_at;
  scope.to = shift.closed_at.value_or(kOpenEnd);
  scope.shift = std::move(shift);
  return scope;
}

SalesScope SalesScope::of_period(std::int64_t from, std::int64_t to) {
  return SalesScope{.shift = std::nullopt, .from = from, .to = to};
}

StoreResult<std::string> location_timezone(db::Connection& connection) {
  KELPO_TRY_ASSIGN(
      auto name,
      connection.query("SELECT timezone FROM location").fetch_optional_scalar<std::string>());
  if (!name || !core::time_zone::is_known(*name)) return std::string("UTC");
  return std::move(*name);
}

StoreResult<int> currency_digits(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto digits, connection.query("SELECT currency_digits FROM location")
                                    .fetch_optional_scalar<std::int64_t>());
  return static_cast<int>(digits.value_or(2));
}

namespace {

StoreResult<core::SalesData> gather(db::Connection& connection, const SalesScope& scope) {
  const bool by_shift = scope.shift.has_value();
  const ScopeQueries& sql = by_shift ? kOfShift : kOfPeriod;
  KELPO_TRY_ASSIGN(const std::string zone, location_timezone(connection));
  KELPO_TRY_ASSIGN(const bool inclusive, orders::tax_inclusive(connection));

  // Every member's name, as a join would give it per order: one small table against an index
  // lookup for each of a long period's orders.
  std::unordered_map<std::string, std::string> staff_names;
  KELPO_TRY(connection.query("SELECT id, name FROM staff")
                .for_each([&](const db::Row& r) -> db::Result<void> {
                  KELPO_TRY_ASSIGN(auto id, r.get_at<std::string>(0));
                  KELPO_TRY_ASSIGN(staff_names[std::move(id)], r.get_at<std::string>(1));
                  return {};
                }));
  core::SalesData data;
  LocalDayHours local_times(zone);
  KELPO_TRY(scoped(connection, sql.paid_orders, scope)
                .for_each([&](const db::Row& r) -> db::Result<void> {
                  core::SoldOrder order;
                  KELPO_TRY_ASSIGN(const auto staff_id, r.get_at<std::optional<std::string>>(0));
                  if (staff_id) {
                    if (const auto name = staff_names.find(*staff_id); name != staff_names.end())
                      order.staff_name = name->second;
                  }
                  KELPO_TRY_ASSIGN(const auto closed_at, r.get_at<std::optional<std::int64_t>>(1));
                  KELPO_TRY_ASSIGN(order.subtotal_cents, r.get_at<std::int64_t>(2));
                  KELPO_TRY_ASSIGN(order.discount_cents, r.get_at<std::int64_t>(3));
                  KELPO_TRY_ASSIGN(order.tax_cents, r.get_at<std::int64_t>(4));
                  KELPO_TRY_ASSIGN(order.total_cents, r.get_at<std::int64_t>(5));
                  order.tax_inclusive = inclusive;
                  const auto& local = local_times.at(closed_at.value_or(scope.from));
                  order.local_day = local.day;
                  order.local_hour = local.hour;
                  data.orders.push_back(std::move(order));
                  return {};
                }));
  KELPO_TRY_ASSIGN(data.lines, summed_lines(connection, scoped(connection, sql.lines, scope)));
  for (core::SoldLine& line : data.lines) line.tax_inclusive = inclusive;

  KELPO_TRY_ASSIGN(data.payments,
                   scoped(connection, sql.payments, scope)
                       .fetch_all([](const db::Row& r) -> db::Result<core::SalePayment> {
                         core::SalePayment payment;
                         KELPO_TRY_ASSIGN(auto method, r.get_at<std::string>(0));
                         payment.method = core::read_stored<core::Method>(method);
                         KELPO_TRY_ASSIGN(payment.amount_cents, r.get_at<std::int64_t>(1));
                         KELPO_TRY_ASSIGN(payment.tip_cents, r.get_at<std::int64_t>(2));
                         return payment;
                       }));
  KELPO_TRY_ASSIGN(data.refunds,
                   scoped(connection, sql.refunds, scope)
                       .fetch_all([](const db::Row& r) -> db::Result<core::SaleRefund> {
                         core::SaleRefund refund;
                         KELPO_TRY_ASSIGN(auto method, r.get_at<std::string>(0));
                         refund.method = core::read_stored<core::Method>(method);
                         KELPO_TRY_ASSIGN(refund.amount_cents, r.get_at<std::int64_t>(1));
                         return refund;
                       }));
  KELPO_TRY_ASSIGN(data.voids, connection.query(sales::kVoidedLines, scope.from, scope.to)
                                   .fetch_one([](const db::Row& r) -> db::Result<core::Voids> {
                                     core::Voids voids;
                                     KELPO_TRY_ASSIGN(voids.items, r.get_at<std::int64_t>(0));
                                     KELPO_TRY_ASSIGN(voids.items_cents, r.get_at<std::int64_t>(1));
                                     return voids;
                                   }));
  KELPO_TRY_ASSIGN(data.voids.orders,
                   scoped(connection, sql.voided_orders, scope).fetch_scalar<std::int64_t>());
  if (by_shift) {
    KELPO_TRY_ASSIGN(auto movements, shifts::cash_movements(connection, scope.shift->id));
    for (const auto& m : movements) data.cash_movements.push_back({m.amount_cents, m.kind});
    data.counted_cash_cents = scope.shift->counted_cash_cents;
    data.opening_float_cents = scope.shift->opening_float_cents;
  }
  return data;
}

}  // namespace

StoreResult<core::SalesData> collect_sales(db::Connection& connection, const SalesScope& scope) {
  if (!connection.in_autocommit()) return gather(connection, scope);
  // Between two statements outside a transaction an order could be paid: its lines would then
  // count in the breakdowns while the order itself does not.
  KELPO_TRY_ASSIGN(auto snapshot, db::Transaction::begin(connection, db::Begin::Deferred));
  KELPO_TRY_ASSIGN(auto data, gather(snapshot, scope));
  KELPO_TRY(snapshot.commit());
  return data;
}

StoreResult<core::SalesReport> sales_report(db::Connection& connection, std::int64_t from,
                                            std::int64_t to) {
  KELPO_TRY_ASSIGN(auto data, collect_sales(connection, SalesScope::of_period(from, to)));
  return core::SalesReport{.from = from, .to = to, .body = fold(std::move(data))};
}

StoreResult<std::string> orders_csv(db::Connection& connection, std::int64_t from,
                                    std::int64_t to) {
  KELPO_TRY_ASSIGN(const int digits, currency_digits(connection));
  KELPO_TRY_ASSIGN(const std::string zone, location_timezone(connection));
  KELPO_TRY_ASSIGN(auto rows,
                   connection.query(sales::kSalesExport, from, to).fetch_all<SalesExportRow>());
  static const std::vector<std::string> kHeaders = {
      "order",    "closed_at", "status", "type", "table",    "staff", "subtotal",
      "discount", "tax",       "total",  "tip",  "refunded", "cash",  "card"};
  namespace r = core::reports;
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    cells.push_back(
        {r::csv_text_cell(row.number), core::time_zone::local_minute_text(zone, row.closed_at),
         row.status, row.type, r::csv_text_cell(row.table_name.value_or("")),
         r::csv_text_cell(row.staff_name.value_or("")),
         r::format_amount(row.subtotal_cents, digits), r::format_amount(row.discount_cents, digits),
         r::format_amount(row.tax_cents, digits), r::format_amount(row.total_cents, digits),
         r::format_amount(row.tip_cents, digits), r::format_amount(row.refunded_cents, digits),
         r::format_amount(row.cash_cents, digits), r::format_amount(row.card_cents, digits)});
  }
  return r::csv_document(kHeaders, cells);
}

StoreResult<std::optional<std::string>> grouped_csv(db::Connection& connection, std::int64_t from,
                                                    std::int64_t to, std::string_view kind) {
  KELPO_TRY_ASSIGN(const int digits, currency_digits(connection));
  KELPO_TRY_ASSIGN(const auto report, sales_report(connection, from, to));
  const auto chosen = grouped_lines(report.body, kind);
  if (!chosen) return std::optional<std::string>();
  const std::vector<std::string> headers = {chosen->first, "quantity", "net_sales"};
  const auto rows = core::reports::sales_csv_rows(*chosen->second, digits);
  return std::optional<std::string>(core::reports::csv_document(headers, rows));
}

namespace {

// The paid orders' totals closed in [?1, ?2), without their lines, payments or refunds: all that
// the dashboard's comparisons (last week's day so far, its hours, the last seven days) fold.
constexpr std::string_view kPaidTotalsOfPeriod =
    "SELECT closed_at, subtotal_cents, discount_cents, tax_cents, total_cents FROM orders\n"
    " WHERE status = 'paid' AND closed_at >= ?1 AND closed_at < ?2";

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
  return connection.query(kPaidTotalsOfPeriod, from, to)
      .for_each([&](const db::Row& r) -> db::Result<void> {
        KELPO_TRY_ASSIGN(const auto closed_at, r.get_at<std::int64_t>(0));
        core::SoldOrder order;
        KELPO_TRY_ASSIGN(order.subtotal_cents, r.get_at<std::int64_t>(1));
        KELPO_TRY_ASSIGN(order.discount_cents, r.get_at<std::int64_t>(2));
        KELPO_TRY_ASSIGN(order.tax_cents, r.get_at<std::int64_t>(3));
        KELPO_TRY_ASSIGN(order.total_cents, r.get_at<std::int64_t>(4));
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
  for (auto& i : ingredients) {
    if (!i.low_stock_milli || i.on_hand_milli > *i.low_stock_milli) continue;
    d.low_stock.push_back(
        core::LowStockLine{.ingredient_id = std::move(i.id),
                           .name = std::move(i.name),
                           .base_unit = core::read_stored<core::BaseUnit>(i.base_unit),
                           .on_hand_milli = i.on_hand_milli,
                           .low_stock_milli = i.low_stock_milli});
  }
  KELPO_TRY_ASSIGN(d.shift, shifts::current_shift(connection));
  return d;
}

}  // namespace

StoreResult<core::Dashboard> dashboard(db::Connection& connection, std::int64_t now_ms) {
  if (!connection.in_autocommit()) return read_dashboard(connection, now_ms);
  KELPO_TRY_ASSIGN(auto snapshot, db::Transaction::begin(connection, db::Begin::Deferred));
  KELPO_TRY_ASSIGN(auto board, read_dashboard(snapshot, now_ms));
  KELPO_TRY(snapshot.commit());
  return board;
}

}  // namespace kelpo::store::sales
