#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/reports/sales_summary.hpp"
#include "core/shifts/records.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The sales sums behind the shift reports, the close, the period report, the exports
// (store/sales/exports.hpp) and the dashboard (store/sales/dashboard.hpp): one gathering
// (`collect_sales`) and one fold, so a sale counts the same way in each. Everything here only
// reads, on the connection or transaction it is given; a gathering reads one snapshot.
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

}  // namespace kelpo::store::sales
