#include "store/sales/exports.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/reports/sales_csv.hpp"
#include "core/time_zone.hpp"
#include "store/rows/sales.hpp"
#include "store/sales/sales.hpp"
#include "store/try.hpp"

namespace kelpo::store::sales {
namespace {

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

}  // namespace kelpo::store::sales
