#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/patch.hpp"
#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

namespace kelpo::core {

// The unit in which an ingredient's stock, thresholds and cost are counted.
enum class BaseUnit { G, Ml, Pc };
constexpr auto describe(json::For<BaseUnit>) {
  return json::enumeration<BaseUnit>("Unit", {"g", "ml", "pc"});
}
constexpr StoredStandIn<BaseUnit> stored_stand_in(json::For<BaseUnit>) {
  return {BaseUnit::Pc, "unit"};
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
      field("lowStockMilli", &IngredientInput::low_stock_milli).tail_ok().i64_ref(),
      field("costMicrocents", &IngredientInput::cost_microcents).defaulted(),
      field("purchaseUnit", &IngredientInput::purchase_unit),
      field("purchaseFactorMilli", &IngredientInput::purchase_factor_milli).i64_ref(),
      field("auto86", &IngredientInput::auto86),
      field("stockPolicy", &IngredientInput::stock_policy),
      field("initialStockMilli", &IngredientInput::initial_stock_milli)
          .defaulted()
          .i64_ref()
          .doc("Opening stock, recorded as a `count` movement."));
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
             field("stockPolicy", &IngredientPatch::stock_policy))
      .doc(
          "Partial update; `null` clears nullable fields. Stock changes go through\n"
          "movements (purchases, counts, waste), never through this patch.");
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

  bool operator==(const Ingredient&) const = default;
};

constexpr auto describe(json::For<Ingredient>) {
  using json::field;
  return json::record<Ingredient>(
      "Ingredient", field("id", &Ingredient::id), field("name", &Ingredient::name),
      field("categoryId", &Ingredient::category_id)
          .doc("Inventory category (\"Lácteos\", \"Verduras\"); `None` = uncategorized."),
      field("baseUnit", &Ingredient::base_unit),
      field("onHandMilli", &Ingredient::on_hand_milli)
          .i64_ref()
          .doc("Thousandths of the base unit; may be negative (sold before restocking)."),
      field("lowStockMilli", &Ingredient::low_stock_milli)
          .i64_ref()
          .doc("Alert at or below this; `None` = no alert."),
      field("costMicrocents", &Ingredient::cost_microcents)
          .doc("Micro-cents per base unit (e.g. per gram), so cheap ingredients stay precise."),
      field("purchaseUnit", &Ingredient::purchase_unit).doc("e.g. \"cartón\" = 30 pc."),
      field("purchaseFactorMilli", &Ingredient::purchase_factor_milli).i64_ref(),
      field("auto86", &Ingredient::auto86)
          .doc("Per-ingredient overrides; `None` = use the global setting."),
      field("stockPolicy", &Ingredient::stock_policy));
}

struct PurchaseLine {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;
  std::optional<std::int64_t> total_cost_cents;

  bool operator==(const PurchaseLine&) const = default;
};

constexpr auto describe(json::For<PurchaseLine>) {
  using json::field;
  return json::record<PurchaseLine>(
      "PurchaseLine", field("ingredientId", &PurchaseLine::ingredient_id),
      field("qtyMilli", &PurchaseLine::qty_milli)
          .i64_ref()
          .doc("Received amount in base-unit milli (the UI converts purchase units)."),
      field("totalCostCents", &PurchaseLine::total_cost_cents)
          .doc("What was paid for this line; updates the weighted-average cost."));
}

// Body of POST /inventory/purchases: a delivery.
struct PurchaseInput {
  std::vector<PurchaseLine> lines;
  std::optional<std::string> note;

  bool operator==(const PurchaseInput&) const = default;
};

constexpr auto describe(json::For<PurchaseInput>) {
  using json::field;
  return json::record<PurchaseInput>(
      "PurchaseInput", field("lines", &PurchaseInput::lines),
      field("note", &PurchaseInput::note).doc("Supplier, invoice number…"));
}

struct CountLine {
  std::string ingredient_id;
  std::int64_t counted_milli = 0;  // thousandths of the ingredient's base unit

  bool operator==(const CountLine&) const = default;
};

constexpr auto describe(json::For<CountLine>) {
  using json::field;
  return json::record<CountLine>("CountLine", field("ingredientId", &CountLine::ingredient_id),
                                 field("countedMilli", &CountLine::counted_milli)
                                     .i64_ref()
                                     .doc("What is physically there now."));
}

// Body of POST /inventory/counts: what is physically there now.
struct CountInput {
  std::vector<CountLine> lines;
  std::optional<std::string> note;

  bool operator==(const CountInput&) const = default;
};

constexpr auto describe(json::For<CountInput>) {
  using json::field;
  return json::record<CountInput>("CountInput", field("lines", &CountInput::lines),
                                  field("note", &CountInput::note));
}

struct WasteLine {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;

  bool operator==(const WasteLine&) const = default;
};

constexpr auto describe(json::For<WasteLine>) {
  using json::field;
  return json::record<WasteLine>("WasteLine", field("ingredientId", &WasteLine::ingredient_id),
                                 field("qtyMilli", &WasteLine::qty_milli).i64_ref());
}

// Body of POST /inventory/waste: stock lost, with the reason it was lost.
struct WasteInput {
  std::vector<WasteLine> lines;
  std::string reason;

  bool operator==(const WasteInput&) const = default;
};

constexpr auto describe(json::For<WasteInput>) {
  using json::field;
  return json::record<WasteInput>("WasteInput", field("lines", &WasteInput::lines),
                                  field("reason", &WasteInput::reason)
                                      .doc("Why: spoiled, dropped… Required so waste reports mean "
                                           "something."));
}

// Why a stock quantity changed; stored and listed as its text.
enum class MovementReason { Sale, VoidReturn, Waste, Purchase, Adjustment, Count };
constexpr auto describe(json::For<MovementReason>) {
  return json::enumeration<MovementReason>(
      "MovementReason", {"sale", "void_return", "waste", "purchase", "adjustment", "count"});
}

// One line of the stock ledger as the movement list shows it.
struct MovementView {
  std::string id;
  std::string ingredient_id;
  std::string ingredient_name;
  BaseUnit base_unit = BaseUnit::G;
  std::int64_t delta_milli = 0;
  MovementReason reason = MovementReason::Adjustment;
  std::optional<std::int64_t> unit_cost_microcents;
  std::optional<std::string> order_item_id;
  std::optional<std::string> staff_name;
  std::optional<std::string> note;
  std::int64_t created_at = 0;

  bool operator==(const MovementView&) const = default;
};

constexpr auto describe(json::For<MovementView>) {
  using json::field;
  return json::record<MovementView>(
      "MovementView", field("id", &MovementView::id),
      field("ingredientId", &MovementView::ingredient_id),
      field("ingredientName", &MovementView::ingredient_name),
      field("baseUnit", &MovementView::base_unit),
      field("deltaMilli", &MovementView::delta_milli).i64_ref(),
      field("reason", &MovementView::reason)
          .plain_string_in_schema()
          .doc("`sale`, `void_return`, `waste`, `purchase`, `adjustment` or `count`."),
      field("unitCostMicrocents", &MovementView::unit_cost_microcents),
      field("orderItemId", &MovementView::order_item_id),
      field("staffName", &MovementView::staff_name), field("note", &MovementView::note),
      field("createdAt", &MovementView::created_at));
}

}  // namespace kelpo::core
