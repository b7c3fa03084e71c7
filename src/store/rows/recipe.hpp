#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"

namespace kelpo::store {

// One live size of a recipe.
struct RecipeSizeRow {
  std::string id;
  std::string name;  // empty for the single unnamed size

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
  }
};

// One live choice group of a recipe.
struct RecipeGroupRow {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // absent for no limit
  std::int64_t free_count = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("min_select", r.min_select);
    visit("max_select", r.max_select);
    visit("free_count", r.free_count);
  }
};

// One live line of a recipe, with the name, unit and unit cost of the ingredient it names.
struct RecipeLineRow {
  std::string id;
  std::optional<std::string> group_id;       // absent: a base line
  std::optional<std::string> ingredient_id;  // absent: a label-only option
  std::optional<std::string> ingredient_name;
  std::optional<std::string> base_unit;  // Unit text of the ingredient
  std::optional<std::int64_t> cost_microcents;
  std::optional<std::string> label;
  bool is_default = false;
  std::int64_t price_delta_cents = 0;
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("group_id", r.group_id);
    visit("ingredient_id", r.ingredient_id);
    visit("ingredient_name", r.ingredient_name);
    visit("base_unit", r.base_unit);
    visit("cost_microcents", r.cost_microcents);
    visit("label", r.label);
    visit("is_default", r.is_default);
    visit("price_delta_cents", r.price_delta_cents);
    visit("removable", r.removable);
    visit("extra_allowed", r.extra_allowed);
    visit("extra_qty_milli", r.extra_qty_milli);
    visit("extra_price_cents", r.extra_price_cents);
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

// The header of a live recipe.
struct RecipeHeadRow {
  std::string id;
  std::string name;
  std::optional<std::string> prep_notes;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("prep_notes", r.prep_notes);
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
