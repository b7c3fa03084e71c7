#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/cost.hpp"
#include "core/inventory/input.hpp"

using kelpo::core::CountInput;
using kelpo::core::FieldError;
using kelpo::core::FieldErrors;
using kelpo::core::Ingredient;
using kelpo::core::IngredientInput;
using kelpo::core::IngredientPatch;
using kelpo::core::PurchaseInput;
using kelpo::core::WasteInput;
namespace inventory = kelpo::core::inventory;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kTera = 1'000'000'000'000;

FieldErrors errors_of(const auto& result) {
  return result.has_value() ? FieldErrors{} : result.error();
}

IngredientInput flour() {
  IngredientInput in;
  in.name = "Flour";
  in.cost_microcents = 100;
  return in;
}

Ingredient stored_with_unit() {
  Ingredient i;
  i.id = "ing-1";
  i.name = "Eggs";
  i.purchase_unit = "carton";
  i.purchase_factor_milli = 30'000;
  return i;
}

}  // namespace

TEST(IngredientInputRules, CleansAValidInput) {
  IngredientInput in = flour();
  in.name = " Harina \u00a0";
  in.purchase_unit = "  saco ";
  in.purchase_factor_milli = 25'000'000;
  in.low_stock_milli = kTera;
  in.initial_stock_milli = 0;
  const auto got = inventory::validate_ingredient_input(in);
  ASSERT_TRUE(got.has_value()) << errors_of(got).size();
  EXPECT_EQ(got->name, "Harina");
  EXPECT_EQ(got->purchase_unit, "saco");
  EXPECT_EQ(got->purchase_factor_milli, 25'000'000);
}

TEST(IngredientInputRules, ReportsEveryFailureInOrder) {
  struct Case {
    const char* name;
    void (*edit)(IngredientInput&);
    FieldErrors want;
  };
  const Case cases[] = {
      {"everything wrong",
       [](IngredientInput& in) {
         in.name = "   ";
         in.purchase_unit = std::string(21, 'u');
         in.low_stock_milli = -1;
         in.initial_stock_milli = kTera + 1;
         in.cost_microcents = -1;
         in.purchase_factor_milli = 0;
       },
       {{"name", "required"},
        {"purchaseUnit", "too_long"},
        {"lowStockMilli", "out_of_range"},
        {"initialStockMilli", "out_of_range"},
        {"costMicrocents", "out_of_range"},
        {"purchaseFactorMilli", "out_of_range"}}},
      {"factor with a blank unit",
       [](IngredientInput& in) {
         in.purchase_unit = "   ";
         in.purchase_factor_milli = 1000;
       },
       {{"purchaseFactorMilli", "required_with_unit"}}},
      {"unit without factor",
       [](IngredientInput& in) { in.purchase_unit = "box"; },
       {{"purchaseFactorMilli", "required_with_unit"}}},
      {"zero factor without unit",
       [](IngredientInput& in) { in.purchase_factor_milli = 0; },
       {{"purchaseFactorMilli", "required_with_unit"}, {"purchaseFactorMilli", "out_of_range"}}},
      {"name of 61 characters",
       [](IngredientInput& in) { in.name = std::string(61, 'n'); },
       {{"name", "too_long"}}},
      {"extreme numbers",
       [](IngredientInput& in) {
         in.low_stock_milli = kMin;
         in.initial_stock_milli = kMax;
         in.cost_microcents = kMin;
       },
       {{"lowStockMilli", "out_of_range"},
        {"initialStockMilli", "out_of_range"},
        {"costMicrocents", "out_of_range"}}},
      {"cost at the bound",
       [](IngredientInput& in) { in.cost_microcents = inventory::kMaxCostMicrocents; },
       {}},
      {"cost above the bound that keeps costing in range",
       [](IngredientInput& in) { in.cost_microcents = inventory::kMaxCostMicrocents + 1; },
       {{"costMicrocents", "out_of_range"}}},
      {"largest cost",
       [](IngredientInput& in) { in.cost_microcents = kMax; },
       {{"costMicrocents", "out_of_range"}}},
  };
  for (const Case& c : cases) {
    IngredientInput in = flour();
    c.edit(in);
    EXPECT_EQ(errors_of(inventory::validate_ingredient_input(in)), c.want) << c.name;
  }
}

TEST(IngredientPatchRules, JudgesUnitAndFactorAfterThePatch) {
  using Unit = kelpo::core::json::Patch<std::string>;
  using Factor = kelpo::core::json::Patch<std::int64_t>;
  struct Case {
    const char* name;
    Unit unit;
    Factor factor;
    FieldErrors want;
  };
  const FieldError pairing{"purchaseFactorMilli", "required_with_unit"};
  const Case cases[] = {
      {"untouched", {}, {}, {}},
      {"unit cleared, factor kept", Unit::null(), {}, {pairing}},
      {"unit blank, factor kept", Unit{"  "}, {}, {pairing}},
      {"both cleared", Unit::null(), Factor::null(), {}},
      {"factor cleared, unit kept", {}, Factor::null(), {pairing}},
      {"new factor of 0", {}, Factor{0}, {{"purchaseFactorMilli", "out_of_range"}}},
      {"new unit and factor", Unit{"crate"}, Factor{kTera}, {}},
  };
  for (const Case& c : cases) {
    IngredientPatch patch;
    patch.purchase_unit = c.unit;
    patch.purchase_factor_milli = c.factor;
    EXPECT_EQ(errors_of(inventory::validate_ingredient_patch(patch, stored_with_unit())), c.want)
        << c.name;
  }
}

TEST(IngredientPatchRules, ChecksOnlyGivenMembersAndTrims) {
  IngredientPatch bad;
  bad.name = " ";
  bad.low_stock_milli = std::int64_t{-1};
  bad.cost_microcents = kMax;
  EXPECT_EQ(errors_of(inventory::validate_ingredient_patch(bad, stored_with_unit())),
            (FieldErrors{{"name", "required"},
                         {"lowStockMilli", "out_of_range"},
                         {"costMicrocents", "out_of_range"}}));

  Ingredient plain;
  IngredientPatch good;
  good.name = "  Eggs L ";
  good.low_stock_milli.clear();  // null: no alert
  good.purchase_unit = std::string{" tray "};
  good.purchase_factor_milli = std::int64_t{30'000};
  const auto got = inventory::validate_ingredient_patch(good, plain);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, "Eggs L");
  EXPECT_EQ(got->purchase_unit, kelpo::core::json::Patch<std::string>{"tray"});
  EXPECT_TRUE(got->low_stock_milli.is_null());

  IngredientPatch only_unit;
  only_unit.purchase_unit = std::string{"tray"};
  EXPECT_EQ(errors_of(inventory::validate_ingredient_patch(only_unit, plain)),
            (FieldErrors{{"purchaseFactorMilli", "required_with_unit"}}));
}

TEST(StockMovementRules, PurchaseErrorsInOrder) {
  struct Case {
    const char* name;
    PurchaseInput input;
    FieldErrors want;
  };
  const Case cases[] = {
      {"no lines", {{}, std::nullopt}, {{"lines", "required"}}},
      {"same ingredient three times",
       {{{"a", 1, std::nullopt}, {"a", 1, std::nullopt}, {"a", 1, std::nullopt}}, std::nullopt},
       {{"lines.1.ingredientId", "duplicate"}, {"lines.2.ingredientId", "duplicate"}}},
      {"duplicates before quantities, note last",
       {{{"a", 0, -1}, {"b", kMin, std::nullopt}, {"a", 5, 10}}, std::string(201, 'x')},
       {{"lines.2.ingredientId", "duplicate"},
        {"lines.0.qtyMilli", "out_of_range"},
        {"lines.0.totalCostCents", "out_of_range"},
        {"lines.1.qtyMilli", "out_of_range"},
        {"note", "too_long"}}},
      {"largest quantity, total 0, blank note", {{{"a", kTera, 0}}, "   "}, {}},
      {"quantity above 10^12",
       {{{"a", kTera + 1, std::nullopt}}, std::nullopt},
       {{"lines.0.qtyMilli", "out_of_range"}}},
      // 10,000.00 for one base unit is the dearest an ingredient may cost.
      {"unit cost at the bound", {{{"a", 1000, 1'000'000}}, std::nullopt}, {}},
      {"unit cost above the bound",
       {{{"a", 1000, 1'000'001}}, std::nullopt},
       {{"lines.0.totalCostCents", "out_of_range"}}},
      {"tiny quantity for a large total",
       {{{"a", 1, 1'000'000}}, std::nullopt},
       {{"lines.0.totalCostCents", "out_of_range"}}},
      {"largest total",
       {{{"a", kTera, kMax}}, std::nullopt},
       {{"lines.0.totalCostCents", "out_of_range"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errors_of(inventory::validate_purchase_input(c.input)), c.want) << c.name;
  }
  const auto cleaned = inventory::validate_purchase_input({{{"a", 1, std::nullopt}}, " inv 42 "});
  ASSERT_TRUE(cleaned.has_value());
  EXPECT_EQ(cleaned->note, "inv 42");
}

TEST(StockMovementRules, CountAcceptsZeroWasteNeedsAReason) {
  EXPECT_TRUE(inventory::validate_count_input({{{"a", 0}}, std::nullopt}).has_value());
  EXPECT_EQ(errors_of(inventory::validate_count_input(
                {{{"a", -1}, {"b", kTera + 1}, {"a", kMax}}, std::string(201, 'n')})),
            (FieldErrors{{"lines.2.ingredientId", "duplicate"},
                         {"lines.0.countedMilli", "out_of_range"},
                         {"lines.1.countedMilli", "out_of_range"},
                         {"lines.2.countedMilli", "out_of_range"},
                         {"note", "too_long"}}));
  EXPECT_EQ(errors_of(inventory::validate_count_input({{}, std::nullopt})),
            (FieldErrors{{"lines", "required"}}));

  EXPECT_EQ(errors_of(inventory::validate_waste_input({{{"a", 0}}, "  "})),
            (FieldErrors{{"lines.0.qtyMilli", "out_of_range"}, {"reason", "required"}}));
  EXPECT_EQ(errors_of(inventory::validate_waste_input({{}, std::string(201, 'r')})),
            (FieldErrors{{"lines", "required"}, {"reason", "too_long"}}));
  const auto waste = inventory::validate_waste_input({{{"a", 1}}, " dropped "});
  ASSERT_TRUE(waste.has_value());
  EXPECT_EQ(waste->reason, "dropped");
}
