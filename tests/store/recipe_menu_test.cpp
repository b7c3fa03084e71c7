#include "store/menu/recipe_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/recipe_fixture.hpp"

namespace kelpo::store::recipe {
namespace {

// The recipe members of a menu product, as the menu's own record carries them.
struct MenuProduct {
  std::string id;
  std::int64_t price_cents = 0;
  std::optional<std::string> recipe_id;
  std::vector<core::ProductSize> sizes;
  std::vector<core::IngredientOption> ingredient_options;
  std::vector<core::ChoiceGroup> choice_groups;
  bool tracks_inventory = false;
};

class MenuRecipeView : public testing::RecipeStoreTest {
 protected:
  std::vector<MenuProduct> view(std::vector<MenuProduct> products) {
    auto connection = store().acquire();
    EXPECT_TRUE(connection);
    auto done = menu_recipe_view(**connection, std::span(products));
    EXPECT_TRUE(done) << (done ? "" : done.error().text());
    return products;
  }
};

TEST_F(MenuRecipeView, FillsSizesChoicesAndAvailability) {
  add_ingredient("i-cheese", "Cheese");
  add_ingredient("i-milk", "Milk", {.on_hand_milli = 0});  // run out
  add_ingredient("i-oat", "Oat");
  add_product("latte", 300);
  add_size("s-big", "r-latte", "Big", 1);
  add_price("latte", "s-big", 450);
  exec("UPDATE recipe_size SET name = 'Small' WHERE id = 's-latte'");
  add_base_line("l-cheese", "r-latte", "i-cheese");  // removable
  exec(
      "INSERT INTO recipe_line (id, recipe_id, ingredient_id, extra_price_cents)"
      " VALUES ('l-fixed', 'r-latte', 'i-oat', 50)");  // neither: not offered
  add_group("g-milk", "r-latte", "Milk", 1);
  add_option("o-milk", "r-latte", "g-milk", "i-milk", std::nullopt, true, 0);
  add_option("o-none", "r-latte", "g-milk", std::nullopt, "No milk", false, 1);
  add_group("g-empty", "r-latte", "Empty", 0, 1);

  add_product("plain", 100);  // a recipe of label-only options: no stock
  add_group("g-x", "r-plain", "X");
  add_option("o-x", "r-plain", "g-x", std::nullopt, "X");
  add_product("archived-recipe", 100);
  exec("UPDATE recipe SET archived_at = 1 WHERE id = 'r-archived-recipe'");

  const auto out = view({{"latte", 300}, {"plain", 100}, {"archived-recipe", 100}, {"ghost", 5}});
  const MenuProduct& latte = out[0];
  EXPECT_EQ(latte.recipe_id, "r-latte");
  EXPECT_EQ(latte.sizes,
            (std::vector<core::ProductSize>{{"s-latte", "Small", 300}, {"s-big", "Big", 450}}));
  EXPECT_EQ(latte.ingredient_options,
            (std::vector<core::IngredientOption>{{"i-cheese", "Cheese", true, false, 0}}));
  EXPECT_EQ(latte.choice_groups,
            (std::vector<core::ChoiceGroup>{{"g-milk",
                                             "Milk",
                                             1,
                                             std::nullopt,
                                             0,
                                             {{"o-milk", "Milk", 0, true, false, false, 0},
                                              {"o-none", "No milk", 0, false, true, false, 0}}},
                                            {"g-empty", "Empty", 0, std::nullopt, 0, {}}}));
  EXPECT_TRUE(latte.tracks_inventory);

  EXPECT_FALSE(out[1].tracks_inventory);
  EXPECT_EQ(out[1].choice_groups.size(), 1u);
  EXPECT_EQ(out[2].recipe_id, "r-archived-recipe");
  EXPECT_TRUE(out[2].sizes.empty());
  EXPECT_EQ(out[3].recipe_id, std::nullopt);

  // With stock tracking off nothing is unavailable; whether the product touches stock stays.
  exec("INSERT INTO setting (key, value) VALUES ('inventory', '{\"enabled\":false}')");
  const auto off = view({{"latte", 300}});
  EXPECT_TRUE(off[0].choice_groups[0].options[0].available);
  EXPECT_TRUE(off[0].tracks_inventory);
}

}  // namespace
}  // namespace kelpo::store::recipe
