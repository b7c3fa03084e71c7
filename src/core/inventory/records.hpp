#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/patch.hpp"
#include "core/json/record.hpp"

namespace kelpo::core {

// The unit in which an ingredient's stock, thresholds and cost are counted.
enum class BaseUnit { G, Ml, Pc };
constexpr auto describe(json::For<BaseUnit>) {
  return json::enumeration<BaseUnit>("Unit", {"g", "ml", "pc"});
}

// What a sale does when stock runs short: go negative, warn first, or refuse.
enum class StockPolicy { AllowNegative, Warn, Block };
constexpr auto describe(json::For<StockPolicy>) {
  return json::enumeration<StockPolicy>("StockPolicy", {"allow_negative", "warn", "block"});
}

// Body of POST /ingredients. Quantities are thousandths of the base unit, costs millionths of a
// cent per base unit.
struct IngredientInput {
  std::string name;
  std::optional<std::string> category_id;
  BaseUnit base_unit = BaseUnit::G;
  std::optional<std::int64_t> low_stock_milli;
  std::int64_t cost_microcents = 0;
  std::optional<std::string> purchase_unit;
  std::optional<std::int64_t> purchase_factor_milli;
  std::optional<bool> auto86;
  std::optional<StockPolicy> stock_policy;
  std::int64_t initial_stock_milli = 0;

  bool operator==(const IngredientInput&) const = default;
};

// The array form may end before `lowStockMilli`, `costMicrocents` and `initialStockMilli`.
constexpr auto describe(json::For<IngredientInput>) {
  using json::field;
  return json::record<IngredientInput>(
      "IngredientInput", field("name", &IngredientInput::name),
      field("categoryId", &IngredientInput::category_id),
      field("baseUnit", &IngredientInput::base_unit),
      field("lowStockMilli", &IngredientInput::low_stock_milli).tail_ok(),
      field("costMicrocents", &IngredientInput::cost_microcents).defaulted(),
      field("purchaseUnit", &IngredientInput::purchase_unit),
      field("purchaseFactorMilli", &IngredientInput::purchase_factor_milli),
      field("auto86", &IngredientInput::auto86),
      field("stockPolicy", &IngredientInput::stock_policy),
      field("initialStockMilli", &IngredientInput::initial_stock_milli).defaulted());
}

// Body of PATCH /ingredients/{id}; every member absent leaves the property unchanged. `name`
// and `cost_microcents` cannot be cleared (null leaves them unchanged too); the others can.
struct IngredientPatch {
  std::optional<std::string> name;
  json::Patch<std::string> category_id;
  json::Patch<std::int64_t> low_stock_milli;
  std::optional<std::int64_t> cost_microcents;
  json::Patch<std::string> purchase_unit;
  json::Patch<std::int64_t> purchase_factor_milli;
  json::Patch<bool> auto86;
  json::Patch<StockPolicy> stock_policy;

  bool operator==(const IngredientPatch&) const = default;
};

constexpr auto describe(json::For<IngredientPatch>) {
  using json::field;
  return json::record<IngredientPatch>(
      "IngredientPatch", field("name", &IngredientPatch::name),
      field("categoryId", &IngredientPatch::category_id),
      field("lowStockMilli", &IngredientPatch::low_stock_milli),
      field("costMicrocents", &IngredientPatch::cost_microcents),
      field("purchaseUnit", &IngredientPatch::purchase_unit),
      field("purchaseFactorMilli", &IngredientPatch::purchase_factor_milli),
      field("auto86", &IngredientPatch::auto86),
      field("stockPolicy", &IngredientPatch::stock_policy));
}

// A stock item as the API shows it and its events carry it.
struct Ingredient {
  std::string id;
  std::string name;
  std::optional<std::string> category_id;
  BaseUnit base_unit = BaseUnit::G;
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_stock_milli;
  std::int64_t cost_microcents = 0;
  std::optional<std::string> purchase_unit;
  std::optional<std::int64_t> purchase_factor_milli;
  std::optional<bool> auto86;
  std::optional<StockPolicy> stock_policy;
};

struct PurchaseLine {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;
  std::optional<std::int64_t> total_cost_cents;
};

// Body of POST /inventory/purchases: a delivery.
struct PurchaseInput {
  std::vector<PurchaseLine> lines;
  std::optional<std::string> note;
};

struct CountLine {
  std::string ingredient_id;
  std::int64_t counted_milli = 0;  // thousandths of the ingredient's base unit

  bool operator==(const CountLine&) const = default;
};

constexpr auto describe(json::For<CountLine>) {
  using json::field;
  return json::record<CountLine>("CountLine", field("ingredientId", &CountLine::ingredient_id),
                                 field("countedMilli", &CountLine::counted_milli));
}

// Body of POST /inventory/counts: what is physically there now.
struct CountInput {
  std::vector<CountLine> lines;
  std::optional<std::string> note;
};

struct WasteLine {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;
};

// Body of POST /inventory/waste: stock lost, with the reason it was lost.
struct WasteInput {
  std::vector<WasteLine> lines;
  std::string reason;
};

}  // namespace kelpo::core
