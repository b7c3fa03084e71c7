#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/recipe/selection.hpp"
#include "recipe_fixture.hpp"

using kelpo::core::Change;
using kelpo::core::IngredientChange;
using kelpo::core::OptionPick;
using kelpo::core::recipe::SelectionError;
namespace recipe = kelpo::core::recipe;

namespace {

IngredientChange extra(std::string id) { return {std::move(id), Change::Extra}; }
IngredientChange drop(std::string id) { return {std::move(id), Change::Remove}; }
OptionPick pick(std::string id, bool with_extra = false) { return {std::move(id), with_extra}; }

}  // namespace

TEST(RecipeCheckSelection, ReportsTheFirstFailureInCheckOrder) {
  struct Case {
    const char* name;
    std::vector<IngredientChange> changes;
    std::vector<OptionPick> picks;
    std::optional<SelectionError> want;
  };
  const Case cases[] = {
      {"defaults pass", {}, {pick("s1")}, std::nullopt},
      {"allowed changes pass", {extra("cheese"), drop("tomato")}, {pick("s2")}, std::nullopt},
      {"unknown ingredient", {drop("mushroom")}, {pick("s1")}, SelectionError::NotInRecipe},
      {"removal of a fixed line, even if extra-allowed",
       {drop("dough")},
       {pick("s1")},
       SelectionError::NotRemovable},
      {"extra not allowed", {extra("tomato")}, {pick("s1")}, SelectionError::ExtraNotAllowed},
      {"same ingredient twice is conflicting, not the second change's own outcome",
       {extra("cheese"), drop("cheese")},
       {pick("s1")},
       SelectionError::Conflicting},
      {"unknown option", {}, {pick("s1"), pick("nope")}, SelectionError::UnknownOption},
      {"same option twice", {}, {pick("s1"), pick("s1")}, SelectionError::DuplicateOption},
      {"extra on an option without one",
       {},
       {pick("s1"), pick("t-b", true)},
       SelectionError::OptionExtraNotAllowed},
      {"extra on an option that has one", {}, {pick("s1"), pick("t-a", true)}, std::nullopt},
      {"no picks at all", {}, {}, SelectionError::TooFew},
      {"two sauces", {}, {pick("s1"), pick("s2")}, SelectionError::TooMany},
      {"four toppings",
       {},
       {pick("s1"), pick("t-a"), pick("t-b"), pick("t-c"), pick("t-d")},
       SelectionError::TooMany},
      {"picks of any group, in any order", {}, {pick("t-b"), pick("s2")}, std::nullopt},
      {"changes are checked before picks",
       {drop("dough")},
       {pick("nope")},
       SelectionError::NotRemovable},
      {"picks are checked before counts",
       {},
       {pick("t-a"), pick("t-a")},
       SelectionError::DuplicateOption},
  };
  const auto r = kelpo::test::pizza();
  for (const Case& c : cases) {
    EXPECT_EQ(recipe::check_selection(r, c.changes, c.picks), c.want) << c.name;
  }
}

TEST(RecipeCheckSelection, GroupMinimumIgnoresNegativeAndMaximumIsOptional) {
  auto r = kelpo::test::pizza();
  r.groups[0].min_select = -3;
  r.groups[0].max_select = std::nullopt;
  const std::vector<OptionPick> both{pick("s1"), pick("s2")};
  EXPECT_EQ(recipe::check_selection(r, {}, both), std::nullopt);
  EXPECT_EQ(recipe::check_selection(r, {}, {}), std::nullopt);
}

TEST(RecipeCheckSelection, ErrorsMapToFieldAndCode) {
  struct Case {
    SelectionError error;
    const char* field;
    const char* code;
  };
  for (const Case c : {Case{SelectionError::NotInRecipe, "ingredients", "not_in_recipe"},
                       {SelectionError::NotRemovable, "ingredients", "not_removable"},
                       {SelectionError::ExtraNotAllowed, "ingredients", "extra_not_allowed"},
                       {SelectionError::Conflicting, "ingredients", "conflicting"},
                       {SelectionError::UnknownOption, "options", "unknown"},
                       {SelectionError::DuplicateOption, "options", "duplicate"},
                       {SelectionError::OptionExtraNotAllowed, "options", "extra_not_allowed"},
                       {SelectionError::TooFew, "options", "too_few"},
                       {SelectionError::TooMany, "options", "too_many"}}) {
    EXPECT_EQ(recipe::selection_error_field(c.error), c.field);
    EXPECT_EQ(recipe::selection_error_code(c.error), c.code);
  }
}

TEST(RecipeDefaultPicks, TakeEveryDefaultWithoutExtraAndSatisfyMinimums) {
  auto r = kelpo::test::pizza();
  r.groups[1].options[2].is_default = true;  // pineapple
  const auto picks = recipe::collect_option_picks(r);
  EXPECT_EQ(picks, (std::vector<OptionPick>{pick("s1"), pick("t-c")}));
  EXPECT_EQ(recipe::check_selection(r, {}, picks), std::nullopt);
}
