#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace kelpo::core {

// An ingredient change on a recipe base line: leave it out (remove) or add an extra portion.
enum class Change { Remove, Extra };
constexpr auto describe(json::For<Change>) {
  return json::enumeration<Change>("Change", {"remove", "extra"});
}

// A Sin (remove) or Extra on a recipe base line, named by the line's ingredient.
struct IngredientChange {
  std::string ingredient_id;
  Change change = Change::Remove;

  bool operator==(const IngredientChange&) const = default;
};

constexpr auto describe(json::For<IngredientChange>) {
  using json::field;
  return json::record<IngredientChange>("IngredientChange",
                                        field("ingredientId", &IngredientChange::ingredient_id),
                                        field("change", &IngredientChange::change))
      .doc("A Sin/Extra choice on a base line, by ingredient.");
}

// A picked option of a choice group, by its recipe line id, with or without its extra portion.
struct OptionPick {
  std::string line_id;
  bool extra = false;

  bool operator==(const OptionPick&) const = default;
};

constexpr auto describe(json::For<OptionPick>) {
  using json::field;
  return json::record<OptionPick>("OptionPick", field("lineId", &OptionPick::line_id),
                                  field("extra", &OptionPick::extra)
                                      .defaulted()
                                      .doc("Extra of this option (\"doble proteína\")."))
      .doc("A picked option of a choice group.");
}

// One line as a register, a table tablet or an online order sends it. No `options` at all
// means "use the recipe's default picks"; a list, even an empty one, is the complete set.
struct CartLine {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::string> size_id;
  std::optional<std::vector<OptionPick>> options;
  std::vector<IngredientChange> ingredients;
  std::optional<std::string> notes;

  bool operator==(const CartLine&) const = default;
};

// The array form may end after `quantity`: each later member then takes its absent value.
constexpr auto describe(json::For<CartLine>) {
  using json::field;
  return json::record<CartLine>(
             "CartLine",  //
             field("productId", &CartLine::product_id), field("quantity", &CartLine::quantity),
             field("sizeId", &CartLine::size_id)
                 .tail_ok()
                 .doc("Required when the product has more than one size."),
             field("options", &CartLine::options)
                 .tail_ok()
                 .doc("Picked options of the recipe's choice groups, defaults included.\n"
                      "Omitted = the defaults."),
             field("ingredients", &CartLine::ingredients)
                 .defaulted()
                 .doc("Sin / Extra on the recipe's base lines."),
             field("notes", &CartLine::notes).tail_ok())
      .doc("One line as the register sends it.");
}

// Body of POST /orders/quote: the cart to price; nothing is written.
struct QuoteInput {
  std::vector<CartLine> lines;

  bool operator==(const QuoteInput&) const = default;
};

constexpr auto describe(json::For<QuoteInput>) {
  return json::record<QuoteInput>("QuoteInput", json::field("lines", &QuoteInput::lines));
}

}  // namespace kelpo::core
