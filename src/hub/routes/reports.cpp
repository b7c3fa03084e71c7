#include "hub/routes/reports.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/reports/queries.hpp"
#include "store/inventory/inventory_reports.hpp"
#include "store/sales/dashboard.hpp"
#include "store/sales/exports.hpp"
#include "store/sales/sales.hpp"

namespace kelpo::hub::routes {
namespace {

// The period is [from, to): it must hold at least one millisecond.
std::expected<void, ApiError> check_period(std::int64_t from, std::int64_t to) {
  if (to > from) return {};
  return std::unexpected(error::field_error("to", "before_from"));
}

Result sales_report(Context& ctx, Query<core::RangeQuery> query) {
  KELPO_TRY(check_period(query->from, query->to));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto report, store::sales::sales_report(*db, query->from, query->to));
  return Response::json(200, core::json::write(report));
}

Result export_sales(Context& ctx, Query<core::RangeKindQuery> query) {
  KELPO_TRY(check_period(query->from, query->to));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  std::string csv;
  if (query->kind == "orders") {
    KELPO_TRY_ASSIGN(csv, store::sales::orders_csv(*db, query->from, query->to));
  } else {
    KELPO_TRY_ASSIGN(auto grouped,
                     store::sales::grouped_csv(*db, query->from, query->to, query->kind));
    if (!grouped) return std::unexpected(error::field_error("kind", "invalid"));
    csv = std::move(*grouped);
  }
  Response answer = Response::empty(200);
  answer.headers.add("content-type", "text/csv; charset=utf-8");
  answer.headers.add("content-disposition",
                     "attachment; filename=\"kelpo-" + query->kind + ".csv\"");
  answer.body = std::move(csv);
  return answer;
}

Result stock_report(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto report, store::reports::stock(*db));
  return Response::json(200, core::json::write(report));
}

Result usage_report(Context& ctx, Query<core::RangeQuery> query) {
  KELPO_TRY(check_period(query->from, query->to));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto report, store::reports::usage(*db, query->from, query->to));
  return Response::json(200, core::json::write(report));
}

Result food_cost_report(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto lines, store::reports::food_cost(*db));
  return Response::json(200, core::json::write(lines));
}

Result dashboard(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto board, store::sales::dashboard(*db, ctx.now_ms()));
  return Response::json(200, core::json::write(board));
}

}  // namespace

void add_reports(RouteTable& table) {
  using namespace openapi;
  Json text = Json::document_object();
  text["type"] = "string";
  const Access reports = staff(core::Permission::view_reports);
  table.add(Route{
      .method = Method::get,
      .path = "/reports/inventory/stock",
      .access = reports,
      .handler = stock_report,
      .operation = Operation{.id = "stockReport",
                             .tag = "reports",
                             .summary = "Stock on hand and its value at current cost.",
                             .responses = {response(200, {}, json(ref<core::StockReport>()))}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/reports/inventory/usage",
      .access = reports,
      .handler = usage_report,
      .operation =
          Operation{.id = "usageReport",
                    .tag = "reports",
                    .summary =
                        "Where stock went in a period: purchases, theoretical usage from sales,\n"
                        "waste and unexplained variance.",
                    .parameters = query_parameters<core::RangeQuery>(),
                    .responses = {response(200, {}, json(ref<core::UsageReport>())),
                                  error_response(422)}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/reports/food-cost",
      .access = reports,
      .handler = food_cost_report,
      .operation =
          Operation{.id = "foodCostReport",
                    .tag = "reports",
                    .summary = "Food cost % and margin of every product.",
                    .responses = {response(200, {}, json(array_of<core::FoodCostLine>()))}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/reports/sales",
      .access = reports,
      .handler = sales_report,
      .operation =
          Operation{.id = "salesReport",
                    .tag = "reports",
                    .summary =
                        "Sales in a period: totals, payment methods, and breakdowns by category,\n"
                        "product, staff, hour and day. Orders count when they were closed.",
                    .parameters = query_parameters<core::RangeQuery>(),
                    .responses = {response(200, {}, json(ref<core::SalesReport>())),
                                  error_response(422)}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/reports/dashboard",
      .access = reports,
      .handler = dashboard,
      .operation =
          Operation{
              .id = "dashboard",
              .tag = "reports",
              .summary = "Today so far: sales, best sellers, open orders, low stock, the shift.",
              .responses = {response(200, {}, json(ref<core::Dashboard>()))}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/reports/sales/export",
      .access = reports,
      .handler = export_sales,
      .operation =
          Operation{.id = "exportSales",
                    .tag = "reports",
                    .summary =
                        "Sales as CSV for spreadsheets and accounting (UTF-8 with BOM, plain\n"
                        "decimal amounts).",
                    .parameters = query_parameters<core::RangeKindQuery>(),
                    .responses = {response(200, {},
                                           Content{.media_type = "text/csv",
                                                   .schema = SchemaUse::inline_(text)}),
                                  error_response(422)}},
  });
}

}  // namespace kelpo::hub::routes
