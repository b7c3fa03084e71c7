#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/menu/answers.hpp"
#include "core/recipe/loaded.hpp"

// The recipe fields of a menu product: what the registers and the online menu need to offer it
// (its sizes with this product's price, the Sin/Extra choices, the choice groups with each
// option's availability, and whether selling it touches stock). Built from a loaded recipe in
// memory; nothing here reads the database or fails.
namespace kelpo::core {

// The five recipe fields of a menu product. Without a live recipe (`live_recipe` false) only
// `recipe_id` is meant: the lists stay empty and `tracks_inventory` false.
struct MenuRecipeFields {
  bool live_recipe = false;
  std::optional<std::string> recipe_id;
  std::vector<ProductSize> sizes;
  std::vector<IngredientOption> ingredient_options;
  std::vector<ChoiceGroup> choice_groups;
  bool tracks_inventory = false;

  bool operator==(const MenuRecipeFields&) const = default;
};

namespace recipe {

// Pairs each size with the price at its position, as many as the shorter list has.
std::vector<ProductSize> sizes_with_prices(std::span<const LoadedSize> sizes,
                                           std::span<const std::int64_t> prices);

// The base lines that are removable or allow extra, in line order.
std::vector<IngredientOption> ingredient_options(std::span<const LoadedLine> lines);

// Every group in order with its options in line order; an option whose ingredient is among
// `sold_out` is unavailable.
std::vector<ChoiceGroup> choice_groups(std::span<const LoadedGroup> groups,
                                       std::span<const LoadedLine> lines,
                                       std::span<const std::string> sold_out);

// Whether any live line, base line or option, names an ingredient.
bool tracks_inventory(const LoadedRecipe& recipe);

}  // namespace recipe
}  // namespace kelpo::core
