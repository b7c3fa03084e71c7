#include "store/inventory/inventory_reports.hpp"

#include <string>
#include <utility>

#include "core/reports/inventory_reports.hpp"
#include "store/inventory/ingredient_categories.hpp"
#include "store/inventory/ingredients.hpp"
#include "store/menu/recipe.hpp"
#include "store/try.hpp"

namespace kelpo::store::reports {
namespace {

// The six sums of one live ingredient; a movement at or after `to` never joins.
constexpr std::string_view kUsage =
    "SELECT i.id AS id, i.name AS name, i.base_unit AS base_unit,\n"
    "       i.cost_microcents AS cost_microcents,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at < ?1 THEN m.delta_milli END), 0) AS opening,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at >= ?1 AND m.reason = 'purchase'\n"
    "                         THEN m.delta_milli END), 0) AS purchased,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at >= ?1 AND m.reason = 'sale'\n"
    "                         THEN m.delta_milli END), 0) AS sold,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at >= ?1 AND m.reason = 'void_return'\n"
    "                         THEN m.delta_milli END), 0) AS void_returned,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at >= ?1 AND m.reason = 'waste'\n"
    "                         THEN m.delta_milli END), 0) AS waste,\n"
    "       COALESCE(SUM(CASE WHEN m.created_at >= ?1 AND m.reason IN ('count', 'adjustment')\n"
    "                         THEN m.delta_milli END), 0) AS variance\n"
    "  FROM ingredient i\n"
    "  LEFT JOIN inventory_movement m ON m.ingredient_id = i.id AND m.created_at < ?2\n"
    " WHERE i.archived_at IS NULL\n"
    " GROUP BY i.id\n"
    " ORDER BY i.name COLLATE NOCASE";

struct UsageSumsRow {
  core::UsageRow row;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.row.ingredient_id);
    visit("name", r.row.name);
    visit("base_unit", r.row.base_unit);
    visit("cost_microcents", r.row.cost_microcents);
    visit("opening", r.row.opening_milli);
    visit("purchased", r.row.purchased_milli);
    visit("sold", r.row.sold_milli);
    visit("void_returned", r.row.void_returned_milli);
    visit("waste", r.row.waste_milli);
    visit("variance", r.row.variance_milli);
  }
};

// Live products of an existing category; no order of their own (the sort decides).
constexpr std::string_view kFoodCostProducts =
    "SELECT p.id AS id, p.name AS name, c.name AS category_name\n"
    "  FROM product p JOIN category c ON c.id = p.category_id\n"
    " WHERE p.archived_at IS NULL";

struct FoodCostProductRow {
  core::reports::FoodCostProduct product;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.product.id);
    visit("name", r.product.name);
    visit("category_name", r.product.category_name);
  }
};

}  // namespace

StoreResult<core::StockReport> stock(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto categories, inventory::list_categories(connection));
  KELPO_TRY_ASSIGN(auto ingredients, inventory::list_ingredients(connection));
  return core::reports::stock_report(ingredients, categories);
}

StoreResult<core::UsageReport> usage(db::Connection& connection, std::int64_t from,
                                     std::int64_t to) {
  KELPO_TRY_ASSIGN(auto sums, connection.query(kUsage, from, to).fetch_all<UsageSumsRow>());
  std::vector<core::UsageRow> rows;
  rows.reserve(sums.size());
  for (auto& sum : sums) rows.push_back(std::move(sum.row));
  return core::reports::usage_report(from, to, rows);
}

StoreResult<std::vector<core::FoodCostLine>> food_cost(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto products,
                   connection.query(kFoodCostProducts).fetch_all<FoodCostProductRow>());
  std::vector<core::FoodCostLine> lines;
  for (const auto& row : products) {
    auto costing = recipe::costing(connection, row.product.id);
    if (!costing) {
      if (const StoreError* failure = costing.error().store()) return std::unexpected(*failure);
      continue;  // archived or removed since the product list was read
    }
    auto made = core::reports::food_cost_lines(row.product, *costing);
    lines.insert(lines.end(), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
  }
  core::reports::sort_food_cost_lines(lines);
  return lines;
}

}  // namespace kelpo::store::reports
