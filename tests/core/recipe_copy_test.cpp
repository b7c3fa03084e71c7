#include "core/recipe/copy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/recipe/rules.hpp"
#include "core/text.hpp"

namespace kelpo::core::recipe {
namespace {

TEST(CopyName, KeepsAtMostFiftyTwoCharactersBeforeTheSuffix) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string a52(52, 'a');
  const std::string n52 = std::string(51, 'n') + "\xC3\xB1";  // 52 characters, 53 bytes
  const std::vector<Case> cases{
      {"Latte", "Latte (copia)"},
      {"", " (copia)"},
      {a52, a52 + " (copia)"},
      {a52 + "bcd", a52 + " (copia)"},
      // Characters, not bytes: the 52nd character is two bytes long and is kept whole.
      {n52 + "xyz", n52 + " (copia)"},
      // White space at the cut is dropped, inner white space kept.
      {std::string(50, 'b') + "  tail", std::string(50, 'b') + " (copia)"},
      {"Caf\xC3\xA9 con leche\xC2\xA0", "Caf\xC3\xA9 con leche (copia)"},
  };
  for (const Case& c : cases) {
    const std::string got = copy_name(c.name);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_LE(text::scalar_count(got), 60u) << c.name;
  }
}

TEST(PageToInput, CopiesEveryRowWithoutIds) {
  Recipe recipe{.id = "r", .name = "Old", .prep_notes = "Stir"};
  recipe.sizes = {{.id = "s1", .name = "Chico"}, {.id = "s2", .name = "Grande"}};
  recipe.lines = {{.id = "l1",
                   .ingredient_id = "i-milk",
                   .qtys = {100, 200},
                   .removable = true,
                   .extra_allowed = true,
                   .extra_qty_milli = 50,
                   .extra_price_cents = 300}};
  recipe.groups = {{.id = "g1",
                    .name = "Leche",
                    .min_select = 1,
                    .max_select = 2,
                    .free_count = 1,
                    .options = {{.id = "o1",
                                 .ingredient_id = std::nullopt,
                                 .name = "Sin",
                                 .label = "Sin",
                                 .qtys = {0, 0},
                                 .is_default = true,
                                 .price_delta_cents = -100}}}};
  const RecipeInput in = page_to_input(recipe, "New (copia)");
  const RecipeInput want{
      .name = "New (copia)",
      .sizes = {{.name = "Chico"}, {.name = "Grande"}},
      .lines = {{.ingredient_id = "i-milk",
                 .qtys = {100, 200},
                 .removable = true,
                 .extra_allowed = true,
                 .extra_qty_milli = 50,
                 .extra_price_cents = 300}},
      .groups = {{.name = "Leche",
                  .min_select = 1,
                  .max_select = 2,
                  .free_count = 1,
                  .options = {{.label = "Sin",
                               .qtys = {0, 0},
                               .is_default = true,
                               .price_delta_cents = -100}}}},
      .prep_notes = "Stir",
  };
  EXPECT_EQ(in, want);
}

TEST(ClearDisallowedExtras, ZeroesExtrasOnlyWhereNoExtraIsAllowed) {
  const RecipeLineInput off{.id = "l1",
                            .ingredient_id = "i",
                            .qtys = {1},
                            .removable = true,
                            .extra_allowed = false,
                            .extra_qty_milli = 500,
                            .extra_price_cents = 1500};
  RecipeLineInput on = off;
  on.extra_allowed = true;
  RecipeLineInput off_cleared = off;
  off_cleared.extra_qty_milli = 0;
  off_cleared.extra_price_cents = 0;
  RecipeLineInput fixed = off;  // removable plays no part
  fixed.removable = false;
  RecipeLineInput fixed_cleared = off_cleared;
  fixed_cleared.removable = false;

  struct Case {
    const char* name;
    std::vector<RecipeLineInput> in;
    std::vector<RecipeLineInput> want;
  };
  const std::vector<Case> cases{
      {"empty", {}, {}},
      {"off", {off}, {off_cleared}},
      {"on", {on}, {on}},
      {"order and count kept", {on, off, fixed}, {on, off_cleared, fixed_cleared}},
  };
  for (const Case& c : cases) EXPECT_EQ(clear_disallowed_extras(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace kelpo::core::recipe
