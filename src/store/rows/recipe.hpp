#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/recipe/loaded.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// The rows of a loaded recipe visit into its core records, so no member is restated here.

// One live size of a recipe.
struct RecipeSizeRow {
  core::LoadedSize size;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.size.id);
    visit("name", r.size.name);
  }
};

// One live choice group of a recipe.
struct RecipeGroupRow {
  core::LoadedGroup group;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.group.id);
    visit("name", r.group.name);
    visit("min_select", r.group.min_select);
    visit("max_select", r.group.max_select);
    visit("free_count", r.group.free_count);
  }
};

// One live line of a recipe, with the name, unit and unit cost of the ingredient it names.
struct RecipeLineRow {
  core::LoadedLine line;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.line.id);
    visit("group_id", r.line.group_id);
    visit("ingredient_id", r.line.ingredient_id);
    visit("ingredient_name", r.line.ingredient_name);
    visit("base_unit", r.line.base_unit);
    visit("cost_microcents", r.line.cost_microcents);
    visit("label", r.line.label);
    visit("is_default", r.line.is_default);
    visit("price_delta_cents", r.line.price_delta_cents);
    visit("removable", r.line.removable);
    visit("extra_allowed", r.line.extra_allowed);
    visit("extra_qty_milli", r.line.extra_qty_milli);
    visit("extra_price_cents", r.line.extra_price_cents);
  }
};

// One cell of a recipe's quantity grid.
struct RecipeQtyRow {
  std::string line_id;
  std::string size_id;
  std::int64_t qty_milli = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("line_id", r.line_id);
    visit("size_id", r.size_id);
    visit("qty_milli", r.qty_milli);
  }
};

// One price row of a product in one size.
struct SizePriceRow {
  std::string size_id;
  std::int64_t price_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("size_id", r.size_id);
    visit("price_cents", r.price_cents);
  }
};

// The header of a live recipe: the recipe without its sizes, groups, lines and quantities.
struct RecipeHeadRow {
  core::LoadedRecipe recipe;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.recipe.id);
    visit("name", r.recipe.name);
    visit("prep_notes", r.recipe.prep_notes);
  }
};

namespace recipe {

// The live recipe with the id ?1.
inline constexpr std::string_view kRecipeHead =
    "SELECT id, name, prep_notes FROM recipe WHERE id = ? AND archived_at IS NULL";

// The live sizes of a recipe (?1 its id), by sort and then as added.
inline constexpr std::string_view kRecipeSizes =
    "SELECT id, name FROM recipe_size WHERE recipe_id = ? AND archived_at IS NULL "
    "ORDER BY sort, rowid";

// The live choice groups of a recipe (?1 its id), by sort and then as added.
inline constexpr std::string_view kRecipeGroups =
    "SELECT id, name, min_select, max_select, free_count FROM recipe_group "
    "WHERE recipe_id = ? AND archived_at IS NULL ORDER BY sort, rowid";

// The live lines of a recipe (?1 its id), by sort and then as added, with the ingredient each
// names whether or not that ingredient is archived.
inline constexpr std::string_view kRecipeLines =
    "SELECT l.id, l.group_id, l.ingredient_id, i.name AS ingredient_name, i.base_unit,\n"
    "       i.cost_microcents, l.label, l.is_default, l.price_delta_cents, l.removable,\n"
    "       l.extra_allowed, l.extra_qty_milli, l.extra_price_cents\n"
    "  FROM recipe_line l LEFT JOIN ingredient i ON i.id = l.ingredient_id\n"
    " WHERE l.recipe_id = ? AND l.archived_at IS NULL ORDER BY l.sort, l.rowid";

// Every quantity row of the lines of a recipe (?1 its id), archived lines and sizes included.
inline constexpr std::string_view kRecipeQtys =
    "SELECT q.line_id, q.size_id, q.qty_milli FROM recipe_line_qty q\n"
    "         JOIN recipe_line l ON l.id = q.line_id WHERE l.recipe_id = ?";

// The price rows of a product (?1 its id).
inline constexpr std::string_view kSizePrices =
    "SELECT size_id, price_cents FROM product_size_price WHERE product_id = ?";

}  // namespace recipe
}  // namespace kelpo::store
