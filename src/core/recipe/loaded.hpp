#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A recipe as the store reads it (store/rows/recipe.hpp holds its rows): one live recipe with its
// live sizes, groups and lines, each list in `sort` then insertion order, and the whole quantity
// grid of its lines. The record owns everything in it and holds nothing of the database, so any
// thread may read it once built.
namespace kelpo::core {

// One live size.
struct LoadedSize {
  std::string id;
  std::string name;  // empty for the single unnamed size

  bool operator==(const LoadedSize&) const = default;
};

// One live choice group.
struct LoadedGroup {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // absent for no limit
  std::int64_t free_count = 0;

  bool operator==(const LoadedGroup&) const = default;
};

// One live line: a base line (no group) or an option of a group, with the name, unit and unit
// cost of the ingredient it names (read whether or not that ingredient is archived).
struct LoadedLine {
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

  bool operator==(const LoadedLine&) const = default;
};

// The quantity grid: line id, then size id, to thousandths of the base unit. A missing pair
// means the line is not used in that size. Lookups take views, so no key is copied to search.
using QtyGrid =
    std::map<std::string, std::map<std::string, std::int64_t, std::less<>>, std::less<>>;

struct LoadedRecipe {
  std::string id;
  std::string name;
  std::optional<std::string> prep_notes;
  std::vector<LoadedSize> sizes;
  std::vector<LoadedGroup> groups;
  std::vector<LoadedLine> lines;  // base lines and options together, in line order
  QtyGrid qtys;                   // also the rows of archived lines and sizes

  bool operator==(const LoadedRecipe&) const = default;
};

}  // namespace kelpo::core
