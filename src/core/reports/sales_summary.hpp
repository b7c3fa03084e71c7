#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/orders/sale_enums.hpp"
#include "core/reports/sales_records.hpp"
#include "core/reports/sold_line.hpp"
#include "core/shifts/cash_kind.hpp"

// The one fold behind the X and Z reports of a shift and the sales report of a period.
namespace kelpo::core {

// A paid order of the period, with its local day ("2026-10-10") and hour (0 to 23).
struct SoldOrder {
  std::string staff_name;
  std::string local_day;
  int local_hour = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t discount_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  bool tax_inclusive = false;
};

struct SalePayment {
  std::int64_t amount_cents = 0;
  std::int64_t tip_cents = 0;
  Method method = Method::Cash;
};

// A refund, with the method of the payment it gave back.
struct SaleRefund {
  std::int64_t amount_cents = 0;
  Method method = Method::Cash;
};

struct DrawerMovement {
  std::int64_t amount_cents = 0;
  CashKind kind = CashKind::In;
};

struct SalesData {
  std::vector<SoldOrder> orders;
  // The lines of those orders; the fold adds them up by name and category alone, so one line may
  // stand for the sum of many sold under the same product and name.
  std::vector<SoldLine> lines;
  std::vector<SalePayment> payments;
  std::vector<SaleRefund> refunds;
  std::vector<DrawerMovement> cash_movements;
  std::int64_t opening_float_cents = 0;
  std::optional<std::int64_t> counted_cash_cents;  // known once the cash is counted
  Voids voids;
};

// The two sums a breakdown keeps per key.
struct BreakdownTotals {
  std::int64_t quantity = 0;
  std::int64_t net_cents = 0;
};

using TotalsMap = std::map<std::string, BreakdownTotals>;  // keys compare byte by byte

namespace reports {

// Sums the period's data into the report body. Every breakdown's net sums to sales.net_cents.
ReportBody summarize_sales(const SalesData& data);

// One line per entry, label = key, in key order.
std::vector<BreakdownLine> collect_breakdown(TotalsMap totals);

// The hour breakdown: labels "00" to "23", in hour order.
std::vector<BreakdownLine> collect_breakdown(const std::map<int, BreakdownTotals>& totals);

// The category, product and staff breakdowns: one line per entry, biggest net first, equal
// amounts by label in byte order (labels are distinct keys, so the order is total).
std::vector<BreakdownLine> sorted_breakdown_lines(TotalsMap totals);

// Moves every entry of the map, in key order, to the end of `out`, leaving the map empty.
void drain_totals_map(TotalsMap& totals, std::vector<BreakdownLine>& out);

}  // namespace reports
}  // namespace kelpo::core
