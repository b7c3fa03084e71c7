#pragma once

#include <cstdint>
#include <string>

#include "core/inventory/records.hpp"
#include "core/json/record.hpp"
#include "core/settings/records.hpp"

// An ingredient that a sale would take below zero, as the stock gate lists it in the `details`
// of its refusal.
namespace kelpo::core {

struct Shortage {
  std::string ingredient_id;
  std::string name;
  BaseUnit base_unit = BaseUnit::G;
  std::int64_t on_hand_milli = 0;  // may already be negative
  std::int64_t needed_milli = 0;   // what the sale's items need together
  StockPolicy policy = StockPolicy::AllowNegative;

  bool operator==(const Shortage&) const = default;
};

constexpr auto describe(json::For<Shortage>) {
  using json::field;
  return json::record<Shortage>(
             "Shortage", field("ingredientId", &Shortage::ingredient_id),
             field("name", &Shortage::name), field("baseUnit", &Shortage::base_unit),
             field("onHandMilli", &Shortage::on_hand_milli).i64_ref(),
             field("neededMilli", &Shortage::needed_milli).i64_ref(),
             field("policy", &Shortage::policy)
                 .doc("The ingredient's effective policy (its override or the setting)."))
      .doc("An ingredient a sale would take below zero.");
}

namespace inventory {

// The ingredient's own policy when it has one, else the setting's.
constexpr StockPolicy effective_policy(const Ingredient& ingredient,
                                       const InventorySettings& settings) {
  return ingredient.stock_policy.value_or(settings.stock_policy);
}

// The ingredient's own automatic unavailability when set, else the setting's.
constexpr bool auto86_in_force(const Ingredient& ingredient, const InventorySettings& settings) {
  return ingredient.auto86.value_or(settings.auto86);
}

}  // namespace inventory
}  // namespace kelpo::core
