#include "store/sales/sales.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/stored_enum.hpp"
#include "core/time_zone.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/rows/sales.hpp"
#include "store/sales/local_day_hours.hpp"
#include "store/sales/sold_lines.hpp"
#include "store/shifts/shifts.hpp"
#include "store/try.hpp"

namespace kelpo::store::sales {
namespace {

constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();

// The unvoided lines of the orders the scope's paid-order query (its text spliced in) selects,
// all in one statement, as summed_lines reads them.
std::string lines_of(std::string_view paid_orders) {
  return "WITH sold AS (" + std::string(paid_orders) +
         ")\n"
         "SELECT i.product_id, i.name_snapshot, i.quantity,\n"
         "       i.subtotal_cents - i.discount_cents AS amount_cents, i.tax_cents\n"
         "  FROM sold o JOIN order_item i ON i.order_id = o.id\n"
         " WHERE i.voided_at IS NULL";
}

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
                  KELPO_TRY_ASSIGN(auto row, db::read_record<PaidTotalsRow>(r));
                  core::SoldOrder& order = row.order;
                  if (row.staff_id) {
                    if (const auto name = staff_names.find(*row.staff_id);
                        name != staff_names.end())
                      order.staff_name = name->second;
                  }
                  order.tax_inclusive = inclusive;
                  const auto& local = local_times.at(row.closed_at.value_or(scope.from));
                  order.local_day = local.day;
                  order.local_hour = local.hour;
                  data.orders.push_back(std::move(order));
                  return {};
                }));
  KELPO_TRY_ASSIGN(data.lines, summed_lines(connection, scoped(connection, sql.lines, scope)));
  for (core::SoldLine& line : data.lines) line.tax_inclusive = inclusive;

  KELPO_TRY_ASSIGN(auto payments,
                   scoped(connection, sql.payments, scope).fetch_all<SalePaymentRow>());
  data.payments.reserve(payments.size());
  for (SalePaymentRow& row : payments) data.payments.push_back(std::move(row).record());
  KELPO_TRY_ASSIGN(auto refunds, scoped(connection, sql.refunds, scope).fetch_all<SaleRefundRow>());
  data.refunds.reserve(refunds.size());
  for (SaleRefundRow& row : refunds) data.refunds.push_back(std::move(row).record());
  KELPO_TRY_ASSIGN(
      const auto voided,
      connection.query(sales::kVoidedLines, scope.from, scope.to).fetch_one<VoidedLinesRow>());
  data.voids = voided.voids;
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
  KELPO_TRY_ASSIGN(auto snapshot, db::Transaction::begin_deferred(connection));
  KELPO_TRY_ASSIGN(auto data, gather(snapshot, scope));
  KELPO_TRY(snapshot.commit());
  return data;
}

StoreResult<core::SalesReport> sales_report(db::Connection& connection, std::int64_t from,
                                            std::int64_t to) {
  KELPO_TRY_ASSIGN(auto data, collect_sales(connection, SalesScope::of_period(from, to)));
  return core::SalesReport{.from = from, .to = to, .body = core::reports::summarize_sales(data)};
}

}  // namespace kelpo::store::sales
