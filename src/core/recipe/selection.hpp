#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/orders/cart.hpp"
#include "core/recipe/for_size.hpp"

namespace kelpo::core::recipe {

// Why a cart line's choices do not fit its recipe. The numbering is fixed: it is the order in
// which the checks run.
enum class SelectionError {
  NotInRecipe = 0,            // a change names no base line
  NotRemovable = 1,           // a removal of a line that must stay
  ExtraNotAllowed = 2,        // an extra of a line that has none
  Conflicting = 3,            // the same ingredient changed twice
  UnknownOption = 4,          // a pick names no option
  DuplicateOption = 5,        // the same option picked twice
  OptionExtraNotAllowed = 6,  // extra asked on an option that has none
  TooFew = 7,                 // a group has fewer picks than its minimum
  TooMany = 8,                // a group has more picks than its maximum
};

// The member of the line ("ingredients" or "options") a failure is reported on.
std::string_view selection_error_field(SelectionError error);

// The field error code of a failure ("not_in_recipe", "too_few", ...).
std::string_view selection_error_code(SelectionError error);

// Checks the changes, then the picks, then each group's pick count; the first failure ends the
// check. None when the choices are acceptable.
std::optional<SelectionError> check_selection(const RecipeForSize& recipe,
                                              std::span<const IngredientChange> changes,
                                              std::span<const OptionPick> picks);

// The picks a line without options gets: every default option, group by group, without extra.
std::vector<OptionPick> collect_option_picks(const RecipeForSize& recipe);

}  // namespace kelpo::core::recipe
