#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace kelpo::core
