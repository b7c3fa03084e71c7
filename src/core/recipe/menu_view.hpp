#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/recipe/loaded.hpp"

// The recipe fields of a menu product: what the registers and the online menu need to offer it
// (its sizes with this product's price, the Sin/Extra choices, the choice groups with each
// option's availability, and whether selling it touches stock). Built from a loaded recipe in
// memory; nothing here reads the database or fails.
namespace kelpo::core {

// A size of the recipe with this product's price in it.
struct ProductSize {
  std::string id;
  std::string name;  // empty for the single unnamed size
  std::int64_t price_cents = 0;

  bool operator==(const ProductSize&) const = default;
};

constexpr auto describe(json::For<ProductSize>) {
  using json::field;
  return json::record<ProductSize>("ProductSize", field("id", &ProductSize::id),
                                   field("name", &ProductSize::name),
                                   field("priceCents", &ProductSize::price_cents));
}

// A base ingredient the guest may leave out or take extra of.
struct IngredientOption {
  std::string ingredient_id;
  std::string name;
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_price_cents = 0;  // as stored, also when no extra is allowed

  bool operator==(const IngredientOption&) const = default;
};

constexpr auto describe(json::For<IngredientOption>) {
  using json::field;
  return json::record<IngredientOption>(
      "IngredientOption", field("ingredientId", &IngredientOption::ingredient_id),
      field("name", &IngredientOption::name), field("removable", &IngredientOption::removable),
      field("extraAllowed", &IngredientOption::extra_allowed),
      field("extraPriceCents", &IngredientOption::extra_price_cents));
}

// An option of a choice group; a cart line names it back by `id`.
struct ChoiceOptionView {
  std::string id;
  std::string name;
  std::int64_t price_delta_cents = 0;
  bool is_default = false;
  bool available = true;  // false when its ingredient has run out
  bool extra_allowed = false;
  std::int64_t extra_price_cents = 0;

  bool operator==(const ChoiceOptionView&) const = default;
};

constexpr auto describe(json::For<ChoiceOptionView>) {
  using json::field;
  return json::record<ChoiceOptionView>(
      "ChoiceOptionView", field("id", &ChoiceOptionView::id),
      field("name", &ChoiceOptionView::name),
      field("priceDeltaCents", &ChoiceOptionView::price_delta_cents),
      field("isDefault", &ChoiceOptionView::is_default),
      field("available", &ChoiceOptionView::available),
      field("extraAllowed", &ChoiceOptionView::extra_allowed),
      field("extraPriceCents", &ChoiceOptionView::extra_price_cents));
}

struct ChoiceGroup {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;
  std::vector<ChoiceOptionView> options;

  bool operator==(const ChoiceGroup&) const = default;
};

constexpr auto describe(json::For<ChoiceGroup>) {
  using json::field;
  return json::record<ChoiceGroup>(
      "ChoiceGroup", field("id", &ChoiceGroup::id), field("name", &ChoiceGroup::name),
      field("minSelect", &ChoiceGroup::min_select), field("maxSelect", &ChoiceGroup::max_select),
      field("freeCount", &ChoiceGroup::free_count), field("options", &ChoiceGroup::options));
}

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
std::vector<ProductSize> sizes_with_prices(std::span<const RecipeSizeRow> sizes,
                                           std::span<const std::int64_t> prices);

// The base lines that are removable or allow extra, in line order.
std::vector<IngredientOption> ingredient_options(std::span<const RecipeLineRow> lines);

// Every group in order with its options in line order; an option whose ingredient is among
// `sold_out` is unavailable.
std::vector<ChoiceGroup> choice_groups(std::span<const RecipeGroupRow> groups,
                                       std::span<const RecipeLineRow> lines,
                                       std::span<const std::string> sold_out);

// Whether any live line, base line or option, names an ingredient.
bool tracks_inventory(const LoadedRecipe& recipe);

}  // namespace recipe
}  // namespace kelpo::core
