#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/json/record.hpp"

namespace kelpo::core {

// An ingredient at or below its low-stock level.
struct LowStockLine {
  std::string ingredient_id;
  std::string name;
  BaseUnit base_unit = BaseUnit::Pc;
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_stock_milli;

  bool operator==(const LowStockLine&) const = default;
};

constexpr auto describe(json::For<LowStockLine>) {
  using json::field;
  using L = LowStockLine;
  return json::record<L>("LowStockLine", field("ingredientId", &L::ingredient_id),
                         field("name", &L::name), field("baseUnit", &L::base_unit),
                         field("onHandMilli", &L::on_hand_milli).i64_ref(),
                         field("lowStockMilli", &L::low_stock_milli).i64_ref());
}

// One live ingredient of the stock report.
struct StockLine {
  std::string ingredient_id;
  std::string name;
  std::optional<std::string> category;  // none without a live category
  BaseUnit base_unit = BaseUnit::Pc;
  std::int64_t on_hand_milli = 0;  // as stored; may be negative
  std::int64_t value_cents = 0;
  bool is_low = false;

  bool operator==(const StockLine&) const = default;
};

constexpr auto describe(json::For<StockLine>) {
  using json::field;
  using L = StockLine;
  return json::record<L>(
      "StockLine", field("ingredientId", &L::ingredient_id), field("name", &L::name),
      field("category", &L::category), field("baseUnit", &L::base_unit),
      field("onHandMilli", &L::on_hand_milli).i64_ref(),
      field("valueCents", &L::value_cents).doc("On hand (never below zero) \u00d7 current cost."),
      field("isLow", &L::is_low));
}

struct StockReport {
  std::vector<StockLine> lines;
  std::int64_t total_value_cents = 0;

  bool operator==(const StockReport&) const = default;
};

constexpr auto describe(json::For<StockReport>) {
  using json::field;
  return json::record<StockReport>("StockReport", field("lines", &StockReport::lines),
                                   field("totalValueCents", &StockReport::total_value_cents));
}

// One ingredient of the stock usage report of a period.
struct UsageLine {
  std::string ingredient_id;
  std::string name;
  BaseUnit unit = BaseUnit::Pc;
  std::int64_t opening_milli = 0;
  std::int64_t purchased_milli = 0;
  std::int64_t sold_milli = 0;
  std::int64_t void_returned_milli = 0;
  std::int64_t waste_milli = 0;
  std::int64_t variance_milli = 0;
  std::int64_t closing_milli = 0;
  std::int64_t variance_cents = 0;

  bool operator==(const UsageLine&) const = default;
};

constexpr auto describe(json::For<UsageLine>) {
  using json::field;
  using L = UsageLine;
  return json::record<L>(
             "UsageLine", field("ingredientId", &L::ingredient_id), field("name", &L::name),
             field("baseUnit", &L::unit), field("openingMilli", &L::opening_milli).i64_ref(),
             field("purchasedMilli", &L::purchased_milli).i64_ref(),
             field("soldMilli", &L::sold_milli)
                 .i64_ref()
                 .doc("Theoretical usage: what recipes say sales consumed (negative)."),
             field("voidReturnedMilli", &L::void_returned_milli).i64_ref(),
             field("wasteMilli", &L::waste_milli).i64_ref().doc("Recorded waste (negative)."),
             field("varianceMilli", &L::variance_milli)
                 .i64_ref()
                 .doc("Count corrections and manual adjustments: negative = missing stock\n"
                      "nobody recorded (theft, over-portioning, unrecorded waste)."),
             field("closingMilli", &L::closing_milli).i64_ref(),
             field("varianceCents", &L::variance_cents).doc("`variance_milli` at current cost."))
      .doc(
          "Where each ingredient's stock went in a period. Opening + every column\n"
          "= closing, so the report always reconciles.");
}

struct UsageReport {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::vector<UsageLine> lines;
  std::int64_t total_variance_cents = 0;

  bool operator==(const UsageReport&) const = default;
};

constexpr auto describe(json::For<UsageReport>) {
  using json::field;
  using R = UsageReport;
  return json::record<R>("UsageReport", field("from", &R::from), field("to", &R::to),
                         field("lines", &R::lines),
                         field("totalVarianceCents", &R::total_variance_cents));
}

// One product size of the food-cost report.
struct FoodCostLine {
  std::string product_id;
  std::string name;
  std::optional<std::string> size_name;  // only when the recipe has two or more live sizes
  std::string category_name;
  std::int64_t price_cents = 0;
  std::int64_t net_price_cents = 0;
  std::int64_t cost_cents = 0;
  std::optional<std::int64_t> food_cost_bp;  // none when the net price is 0 or below
  std::int64_t margin_cents = 0;
  bool tracks_inventory = false;

  bool operator==(const FoodCostLine&) const = default;
};

constexpr auto describe(json::For<FoodCostLine>) {
  using json::field;
  using L = FoodCostLine;
  return json::record<L>(
      "FoodCostLine", field("productId", &L::product_id), field("name", &L::name),
      field("sizeName", &L::size_name)
          .doc("The size, when the product's recipe has more than one."),
      field("categoryName", &L::category_name), field("priceCents", &L::price_cents),
      field("netPriceCents", &L::net_price_cents), field("costCents", &L::cost_cents),
      field("foodCostBp", &L::food_cost_bp), field("marginCents", &L::margin_cents),
      field("tracksInventory", &L::tracks_inventory)
          .doc("Something in its recipe is an inventory item; without it the cost is\n"
               "meaningless (docs/design/product-page.md)."));
}

// The costing of one size of a product: ingredient cost of one unit with the default choices,
// net price, food cost (none when the net price is 0 or below) and margin.
struct SizeCosting {
  std::string size_id;
  std::string name;
  std::int64_t price_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t net_price_cents = 0;
  std::optional<std::int64_t> food_cost_bp;
  std::int64_t margin_cents = 0;

  bool operator==(const SizeCosting&) const = default;
};

}  // namespace kelpo::core
