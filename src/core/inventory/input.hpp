#pragma once

#include "core/inventory/records.hpp"
#include "core/validation.hpp"

// The input rules of the inventory requests. Each check runs, failures are collected in a fixed
// order, and the caller gets the cleaned input or the whole list.
namespace kelpo::core::inventory {

// Name (1 to 60 characters), purchase unit (at most 20), alert threshold and opening stock
// (0 to 10^12 thousandths), unit cost (0 to kMaxCostMicrocents), and a purchase factor (1 to
// 10^12) given exactly when a purchase unit is. Texts come back trimmed; a blank purchase unit
// is none.
Validated<IngredientInput> validate_ingredient_input(IngredientInput input);

// The same limits on the members the patch gives; the unit/factor pairing and the factor's
// range are judged on the values the ingredient will have once patched.
Validated<IngredientPatch> validate_ingredient_patch(IngredientPatch patch,
                                                     const Ingredient& stored);

// At least one line, each ingredient once, quantities from 1 to 10^12 thousandths, a total cost
// of 0 or more whose unit cost stays within kMaxCostMicrocents; a note of at most 200.
Validated<PurchaseInput> validate_purchase_input(PurchaseInput input);

// As a purchase, with counted quantities from 0 to 10^12 (a count of 0 is valid).
Validated<CountInput> validate_count_input(CountInput input);

// As a purchase, with a required reason of at most 200 characters.
Validated<WasteInput> validate_waste_input(WasteInput input);

}  // namespace kelpo::core::inventory
