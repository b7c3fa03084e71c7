#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::core {

// The unit in which an ingredient's stock, thresholds and cost are counted.
enum class BaseUnit { G, Ml, Pc };

// What a sale does when stock runs short: go negative, warn first, or refuse.
enum class StockPolicy { AllowNegative, Warn, Block };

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
};

// A member that can be left unchanged (outer none), cleared (inner none) or set.
template <class T>
using Clearable = std::optional<std::optional<T>>;

// Body of PATCH /ingredients/{id}; every member absent leaves the property unchanged.
struct IngredientPatch {
  std::optional<std::string> name;
  Clearable<std::string> category_id;
  Clearable<std::int64_t> low_stock_milli;
  std::optional<std::int64_t> cost_microcents;
  Clearable<std::string> purchase_unit;
  Clearable<std::int64_t> purchase_factor_milli;
  Clearable<bool> auto86;
  Clearable<StockPolicy> stock_policy;
};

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
  std::int64_t counted_milli = 0;
};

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
