#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sale_enums.hpp"

namespace kelpo::core {

// A Sin (remove) or Extra on a recipe base line, named by the line's ingredient.
struct IngredientChange {
  std::string ingredient_id;
  Change change = Change::Remove;

  bool operator==(const IngredientChange&) const = default;
};

// A picked option of a choice group, by its recipe line id, with or without its extra portion.
struct OptionPick {
  std::string line_id;
  bool extra = false;

  bool operator==(const OptionPick&) const = default;
};

// One line as a register, a table tablet or an online order sends it. No `options` at all
// means "use the recipe's default picks"; a list, even an empty one, is the complete set.
struct CartLine {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::string> size_id;
  std::optional<std::vector<OptionPick>> options;
  std::vector<IngredientChange> ingredients;
  std::optional<std::string> notes;
};

// Body of POST /orders/quote: the cart to price; nothing is written.
struct QuoteInput {
  std::vector<CartLine> lines;
};

}  // namespace kelpo::core
