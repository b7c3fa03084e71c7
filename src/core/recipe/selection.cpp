#include "core/recipe/selection.hpp"

#include <array>
#include <string>

namespace kelpo::core::recipe {
namespace {

struct ErrorText {
  std::string_view field;
  std::string_view code;
};

constexpr std::array<ErrorText, 9> kErrorTexts{{
    {"ingredients", "not_in_recipe"},
    {"ingredients", "not_removable"},
    {"ingredients", "extra_not_allowed"},
    {"ingredients", "conflicting"},
    {"options", "unknown"},
    {"options", "duplicate"},
    {"options", "extra_not_allowed"},
    {"options", "too_few"},
    {"options", "too_many"},
}};

const SizeLine* find_base_line(const RecipeForSize& recipe, std::string_view ingredient_id) {
  for (const SizeLine& line : recipe.lines) {
    if (line.ingredient_id == ingredient_id) return &line;
  }
  return nullptr;
}

const SizeOption* find_option(const RecipeForSize& recipe, std::string_view line_id) {
  for (const SizeGroup& group : recipe.groups) {
    for (const SizeOption& option : group.options) {
      if (option.line_id == line_id) return &option;
    }
  }
  return nullptr;
}

bool group_has(const SizeGroup& group, std::string_view line_id) {
  for (const SizeOption& option : group.options) {
    if (option.line_id == line_id) return true;
  }
  return false;
}

}  // namespace

std::string_view selection_error_field(SelectionError error) {
  return kErrorTexts[static_cast<std::size_t>(error)].field;
}

std::string_view selection_error_code(SelectionError error) {
  return kErrorTexts[static_cast<std::size_t>(error)].code;
}

std::optional<SelectionError> check_selection(const RecipeForSize& recipe,
                                              std::span<const IngredientChange> changes,
                                              std::span<const OptionPick> picks) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const IngredientChange& change = changes[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (changes[j].ingredient_id == change.ingredient_id) return SelectionError::Conflicting;
    }
    const SizeLine* line = find_base_line(recipe, change.ingredient_id);
    if (line == nullptr) return SelectionError::NotInRecipe;
    if (change.change == Change::Extra && !line->extra_allowed) {
      return SelectionError::ExtraNotAllowed;
    }
    if (change.change == Change::Remove && !line->removable) return SelectionError::NotRemovable;
  }

  for (std::size_t i = 0; i < picks.size(); ++i) {
    const OptionPick& pick = picks[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (picks[j].line_id == pick.line_id) return SelectionError::DuplicateOption;
    }
    const SizeOption* option = find_option(recipe, pick.line_id);
    if (option == nullptr) return SelectionError::UnknownOption;
    if (pick.extra && !option->extra_allowed) return SelectionError::OptionExtraNotAllowed;
  }

  for (const SizeGroup& group : recipe.groups) {
    std::int64_t count = 0;
    for (const OptionPick& pick : picks) {
      if (group_has(group, pick.line_id)) ++count;
    }
    if (count < group.min_select) return SelectionError::TooFew;
    if (group.max_select && count > *group.max_select) return SelectionError::TooMany;
  }
  return std::nullopt;
}

std::vector<OptionPick> collect_option_picks(const RecipeForSize& recipe) {
  std::vector<OptionPick> picks;
  for (const SizeGroup& group : recipe.groups) {
    for (const SizeOption& option : group.options) {
      if (option.is_default) picks.push_back(OptionPick{option.line_id, false});
    }
  }
  return picks;
}

}  // namespace kelpo::core::recipe
