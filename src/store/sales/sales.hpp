#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/reports/dashboard.hpp"
#include "core/reports/sales_summary.hpp"
#include "core/shifts/records.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The sales sums behind the shift reports, the close, the period report, the export and the
// dashboard: one gathering (`collect_sales`) and one fold, so a sale counts the same way in
// each. Everything here only reads, on the connection or transaction it is given; a gathering
// reads one snapshot, and so does the dashboard, made of several.
namespace kelpo::store::sales {

// The range a sum covers: one shift (rows stamped with its id; its open/close times bound the
// voided lines and place orders without a closing time) or a period [from, to) of Unix ms.
struct SalesScope {
  std::optional<core::Shift> shift;
  std::int64_t from = 0;
  std::int64_t to = 0;

  static SalesScope of_shift(core::Shift shift);
  static SalesScope of_period(std::int64_t from, std::int64_t to);
};

// The restaurant's zone name; "UTC" without a location row or for a name the zone database
// does not know (exact match).
StoreResult<std::string> location_timezone(db::Connection& connection);

// Decimals of the currency's amounts; 2 without a location row.
StoreResult<int> currency_digits(db::Connection& connection);

// The scope's paid orders, payments, refunds and voids, read in one snapshot (a read transaction
// of its own when `connection` is outside one). The lines of its paid orders come summed by
// product and sold name (summed_lines) on the first order: the fold adds lines up by name and
// category alone, whichever order holds them.
StoreResult<core::SalesData> collect_sales(db::Connection& connection, const SalesScope& scope);

// The period's body beside its bounds.
StoreResult<core::SalesReport> sales_report(db::Connection& connection, std::int64_t from,
                                            std::int64_t to);

// Every paid or voided order closed in [from, to), one CSV row each (14 columns).
StoreResult<std::string> orders_csv(db::Connection& connection, std::int64_t from, std::int64_t to);

// One breakdown of the period's report as CSV; none when `kind` is not one of "products",
// "categories", "staff", "hours", "days" (checked after the figures are read).
StoreResult<std::optional<std::string>> grouped_csv(db::Connection& connection, std::int64_t from,
                                                    std::int64_t to, std::string_view kind);

// The day at a glance at `now_ms` in the restaurant's zone, read in one snapshot (a read
// transaction of its own when `connection` is outside one). Today is gathered in full; last
// week's day and the last seven days only by their paid orders' totals, one range of them.
StoreResult<core::Dashboard> dashboard(db::Connection& connection, std::int64_t now_ms);

}  // namespace kelpo::store::sales
