#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A recipe as the store reads it: one live recipe with its live sizes, groups and lines, each
// list in `sort` then insertion order, and the whole quantity grid of its lines. The record owns
// everything in it and holds nothing of the database, so any thread may read it once built.
namespace kelpo::core {

// One live size.
struct RecipeSizeRow {
  std::string id;
  std::string name;  // empty for the single unnamed size

  bool operator==(const RecipeSizeRow&) const = default;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
  }
};

// One live choice group.
struct RecipeGroupRow {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // absent for no limit
  std::int64_t free_count = 0;

  bool operator==(const RecipeGroupRow&) const = default;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("min_select", r.min_select);
    visit("max_select", r.max_select);
    visit("free_count", r.free_count);
  }
};

// One live line: a base line (no group) or an option of a group, with the name, unit and unit
// cost of the ingredient it names (read whether or not that ingredient is archived).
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

  bool operator==(const RecipeLineRow&) const = default;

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

// The quantity grid: line id, then size id, to thousandths of the base unit. A missing pair
// means the line is not used in that size. Lookups take views, so no key is copied to search.
using QtyGrid =
    std::map<std::string, std::map<std::string, std::int64_t, std::less<>>, std::less<>>;

struct LoadedRecipe {
  std::string id;
  std::string name;
  std::optional<std::string> prep_notes;
  std::vector<RecipeSizeRow> sizes;
  std::vector<RecipeGroupRow> groups;
  std::vector<RecipeLineRow> lines;  // base lines and options together, in line order
  QtyGrid qtys;                      // also the rows of archived lines and sizes

  bool operator==(const LoadedRecipe&) const = default;
};

}  // namespace kelpo::core
