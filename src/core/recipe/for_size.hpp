#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders/cart.hpp"
#include "core/recipe/loaded.hpp"

// A recipe flattened to one size: what the cart rules check, price, cost and deduct against.
// It owns copies of its texts, so it outlives the loaded recipe it was made from.
namespace kelpo::core {

// A base line (a line with no choice group).
struct SizeLine {
  std::string line_id;
  std::string ingredient_id;
  std::int64_t qty_milli = 0;  // 0 when the line is not used in this size
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;
  bool removable = false;
  bool extra_allowed = false;
};

// One option of a choice group.
struct SizeOption {
  std::string line_id;
  std::optional<std::string> ingredient_id;  // none for a label-only option
  std::int64_t qty_milli = 0;
  std::int64_t price_delta_cents = 0;  // may be negative
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;
  bool is_default = false;
  bool extra_allowed = false;
};

struct SizeGroup {
  std::string group_id;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;             // how many picks do not pay their price delta
  std::vector<SizeOption> options;
};

struct RecipeForSize {
  std::vector<SizeLine> lines;    // base lines, in recipe order
  std::vector<SizeGroup> groups;  // choice groups, in recipe order
};

// An ingredient a recipe uses, with its unit cost in millionths of a cent when it has one.
struct IngredientCost {
  std::string ingredient_id;
  std::optional<std::int64_t> cost_microcents;
};

namespace recipe {

// The quantity of a line in a size, matched by both ids byte for byte; 0 when the grid has none.
std::int64_t line_qty(const LoadedRecipe& recipe, std::string_view line_id,
                      std::string_view size_id);

// The text a line is shown with: its label when it has one (even an empty one), else its
// ingredient's name, else the empty text.
std::string line_label(const LoadedLine& line);

// The base lines of the recipe in one size, in line order; a line unused in the size stays with
// quantity 0.
std::vector<SizeLine> size_lines(const LoadedRecipe& recipe, std::string_view size_id);

// Every group of the recipe in group order, each with its options in line order.
std::vector<SizeGroup> size_groups(const LoadedRecipe& recipe, std::string_view size_id);

// Both of the above for one size. The size need not belong to the recipe: then every quantity
// is 0. Never fails.
RecipeForSize for_size(const LoadedRecipe& recipe, std::string_view size_id);

// Each line's ingredient with the unit cost it carries, in line order (the costing takes the
// first entry of an ingredient).
std::vector<IngredientCost> ingredient_costs(const LoadedRecipe& recipe);

}  // namespace recipe

namespace cart {

// The ids of the option lines of `groups`, group after group, each group's in line order.
std::vector<std::string> group_option_ids(std::span<const SizeGroup> groups,
                                          std::span<const LoadedLine> lines);

// Puts the picks in the order of `option_ids` (a stable sort); picks naming no listed option go
// last in the order they came.
void sort_by_recipe_order(std::vector<OptionPick>& picks, std::span<const std::string> option_ids);

}  // namespace cart
}  // namespace kelpo::core
