#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/recipe/for_size.hpp"
#include "store/menu/recipe.hpp"
#include "store/recipe_fixture.hpp"

namespace kelpo::store::recipe {
namespace {

using core::SizeCosting;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class RecipeReads : public testing::RecipeStoreTest {
 protected:
  db::PooledConnection read() {
    auto connection = store().acquire();
    EXPECT_TRUE(connection);
    return std::move(*connection);
  }

  core::ProductCosting cost(const std::string& product) {
    auto connection = read();
    auto result = costing(connection, product);
    EXPECT_TRUE(result) << (result ? "" : result.error().what());
    return result ? *result : core::ProductCosting{};
  }

  std::vector<std::string> sold_out() {
    auto connection = read();
    auto result = sold_out_ingredients(connection);
    EXPECT_TRUE(result) << (result ? "" : result.error().text());
    return result ? *result : std::vector<std::string>{};
  }
};

TEST_F(RecipeReads, LoadKeepsLiveRowsInOrderAndTheWholeGrid) {
  add_ingredient("i-cheese", "Cheese", {.cost_microcents = 10, .archived = true});
  add_ingredient("i-ham", "Ham");
  add_product("p", 100);
  add_size("s-old", "r-p", "Old", 1);
  exec("UPDATE recipe_size SET archived_at = 1 WHERE id = 's-old'");
  add_base_line("l-b", "r-p", "i-ham", 1);
  add_base_line("l-a", "r-p", "i-cheese", 1);  // same sort: after l-b, as inserted
  add_group("g", "r-p", "Sauce");
  add_option("o-label", "r-p", "g", std::nullopt, "Plain", false, 0);
  add_qty("l-a", "s-p", 5);
  add_qty("l-a", "s-old", 7);

  auto connection = read();
  auto loaded = load_recipe(connection, "r-p");
  ASSERT_TRUE(loaded && *loaded);
  const core::LoadedRecipe& r = **loaded;
  EXPECT_EQ(r.sizes, (std::vector<core::LoadedSize>{{"s-p", ""}}));
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].id, "o-label");
  EXPECT_EQ(r.lines[0].ingredient_name, std::nullopt);
  EXPECT_EQ(r.lines[1].id, "l-b");
  EXPECT_EQ(r.lines[2].id, "l-a");
  EXPECT_EQ(r.lines[2].ingredient_name, "Cheese");  // archived ingredient still named
  EXPECT_EQ(r.lines[2].cost_microcents, 10);
  EXPECT_EQ(core::recipe::line_qty(r, "l-a", "s-old"), 7);  // archived size's cell kept
  EXPECT_EQ(core::recipe::line_qty(r, "l-a", "S-OLD"), 0);

  exec("UPDATE recipe SET archived_at = 1 WHERE id = 'r-p'");
  for (const char* id : {"r-p", "r-none"}) {
    auto none = load_recipe(connection, id);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << id;
  }
}

TEST_F(RecipeReads, SizePricesTakeTheRowElseTheDefault) {
  add_product("p", 300);
  auto connection = read();
  const std::vector<core::LoadedSize> sizes{{"a", ""}, {"b", ""}, {"c", ""}};
  add_size("a", "r-p", "A", 1);
  add_size("b", "r-p", "B", 2);
  add_size("c", "r-p", "C", 3);
  add_price("p", "b", 450);
  add_price("p", "s-p", 999);  // a size not asked for changes nothing
  auto prices = size_prices(connection, "p", sizes, 300);
  ASSERT_TRUE(prices);
  EXPECT_EQ(*prices, (std::vector<std::int64_t>{300, 450, 300}));
  auto none = size_prices(connection, "nobody", sizes, 7);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (std::vector<std::int64_t>{7, 7, 7}));
}

TEST_F(RecipeReads, CostingOfTheWorkedExamples) {
  // 150 g at 0.012 cents a gram: 1.8 cents, shown as 2.
  add_ingredient("i-flour", "Flour", {.cost_microcents = 12'000});
  add_product("bread", 100);
  add_base_line("l-flour", "r-bread", "i-flour");
  add_qty("l-flour", "s-bread", 150'000);
  // Two lines of 0.4 cents each: each shows 0, the size 1 (0.8 rounded once).
  add_ingredient("i-salt", "Salt", {.cost_microcents = 400'000});
  add_ingredient("i-sugar", "Sugar", {.cost_microcents = 400'000});
  add_product("pair", 100);
  add_base_line("l-salt", "r-pair", "i-salt", 0);
  add_base_line("l-sugar", "r-pair", "i-sugar", 1);
  add_qty("l-salt", "s-pair", 1'000);
  add_qty("l-sugar", "s-pair", 1'000);

  const auto bread = cost("bread");
  ASSERT_TRUE(bread.recipe);
  EXPECT_EQ(bread.recipe->lines.at(0).costs_cents, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(bread.recipe->sizes.at(0).cost_cents, 2);
  EXPECT_EQ(bread.sizes, (std::vector<SizeCosting>{{"s-bread", "", 100, 2, 100, 200, 98}}));

  const auto pair = cost("pair");
  ASSERT_TRUE(pair.recipe);
  EXPECT_EQ(pair.recipe->lines.at(0).costs_cents, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(pair.recipe->lines.at(1).costs_cents, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(pair.recipe->sizes.at(0).cost_cents, 1);
  EXPECT_EQ(pair.recipe->products, (std::vector<core::RecipeProduct>{{"pair", "pair", {100}}}));
}

TEST_F(RecipeReads, CostingPricesAndTaxes) {
  // A cost of 320 cents: 32 g at 10 cents a gram.
  add_ingredient("i-beef", "Beef", {.cost_microcents = 10'000'000});
  add_tax_rate("iva", 1600);
  add_tax_rate("zero", 0);
  struct Case {
    const char* name;
    std::optional<bool> inclusive;  // none: no location row
    std::optional<std::string> rate;
    std::int64_t price;
    SizeCosting want;
  };
  const Case cases[] = {
      {"inclusive at 16 %", true, "iva", 1160, {"", "", 1160, 320, 1000, 3200, 680}},
      {"exclusive", false, "iva", 1160, {"", "", 1160, 320, 1160, 2759, 840}},
      {"untaxed", true, std::nullopt, 1160, {"", "", 1160, 320, 1160, 2759, 840}},
      {"rate 0", true, "zero", 1160, {"", "", 1160, 320, 1160, 2759, 840}},
      {"no location row", std::nullopt, "iva", 1160, {"", "", 1160, 320, 1160, 2759, 840}},
      {"price 0", true, "iva", 0, {"", "", 0, 320, 0, std::nullopt, -320}},
  };
  int n = 0;
  for (const Case& c : cases) {
    exec("DELETE FROM location");
    if (c.inclusive) set_location(*c.inclusive);
    const std::string id = "p" + std::to_string(n++);
    add_product(id, c.price, c.rate);
    add_base_line("l-" + id, "r-" + id, "i-beef");
    add_qty("l-" + id, "s-" + id, 32'000);
    SizeCosting want = c.want;
    want.size_id = "s-" + id;
    EXPECT_EQ(cost(id).sizes, std::vector<SizeCosting>{want}) << c.name;
  }
}

TEST_F(RecipeReads, CostingWithoutAUsableRecipeAndOfMissingProducts) {
  add_product("p", 500);
  exec("UPDATE recipe SET archived_at = 1 WHERE id = 'r-p'");
  const auto without = cost("p");
  EXPECT_FALSE(without.recipe);
  EXPECT_EQ(without.sizes, (std::vector<SizeCosting>{{"", "", 500, 0, 500, 0, 500}}));

  add_product("gone", 500);
  exec("UPDATE product SET archived_at = 1 WHERE id = 'gone'");
  auto connection = read();
  for (const char* id : {"gone", "never"}) {
    auto result = costing(connection, id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().kind(), RecipeError::Kind::not_found);
    EXPECT_EQ(result.error().what(), "product");
  }
  // The archived product's live recipe lists no product.
  auto loaded = load_recipe(connection, "r-gone");
  ASSERT_TRUE(loaded && *loaded);
  auto products = products_of_recipe(connection, **loaded);
  ASSERT_TRUE(products);
  EXPECT_TRUE(products->empty());
}

TEST_F(RecipeReads, CostsBeyondSixtyFourBitsStayAtTheLargestValue) {
  // Each line alone costs more than 2^63 cents; so does their sum and its food cost.
  constexpr std::int64_t kHuge = 4'000'000'000'000'000'000;
  add_ingredient("i-gold", "Gold", {.cost_microcents = kHuge});
  add_ingredient("i-myrrh", "Myrrh", {.cost_microcents = kHuge});
  add_product("crown", 1);
  add_base_line("l-gold", "r-crown", "i-gold", 0);
  add_base_line("l-myrrh", "r-crown", "i-myrrh", 1);
  add_qty("l-gold", "s-crown", kHuge);
  add_qty("l-myrrh", "s-crown", kHuge);
  const auto crown = cost("crown");
  ASSERT_TRUE(crown.recipe);
  EXPECT_EQ(crown.recipe->lines.at(0).costs_cents, (std::vector<std::int64_t>{kMax}));
  EXPECT_EQ(crown.recipe->sizes.at(0).cost_cents, kMax);
  EXPECT_EQ(crown.sizes, (std::vector<SizeCosting>{{"s-crown", "", 1, kMax, 1, kMax, 1 - kMax}}));
}

TEST_F(RecipeReads, SoldOutMatrix) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;  // stored JSON of "inventory"; none: no row
    std::int64_t on_hand;
    std::optional<bool> own_auto_86;
    bool archived;
    bool want;
  };
  const Case cases[] = {
      {"no setting row, at 0", std::nullopt, 0, std::nullopt, false, true},
      {"at 1 thousandth", std::nullopt, 1, std::nullopt, false, false},
      {"below 0", std::nullopt, -500, std::nullopt, false, true},
      {"own flag off beats the setting", R"({"auto86":true})", 0, false, false, false},
      {"own flag on beats the setting", R"({"auto86":false})", 0, true, false, true},
      {"no own flag follows the setting off", R"({"auto86":false})", 0, std::nullopt, false, false},
      {"no own flag follows the setting on", R"({"auto86":true})", -1, std::nullopt, false, true},
      {"tracking off", R"({"enabled":false})", -5, true, false, false},
      {"archived", std::nullopt, 0, true, true, false},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM setting WHERE key = 'inventory'");
    exec("DELETE FROM ingredient");
    if (c.setting) {
      exec("INSERT INTO setting (key, value) VALUES ('inventory', ?)", *c.setting);
    }
    add_ingredient("i", "I",
                   {.on_hand_milli = c.on_hand, .auto_86 = c.own_auto_86, .archived = c.archived});
    EXPECT_EQ(sold_out(), c.want ? std::vector<std::string>{"i"} : std::vector<std::string>{})
        << c.name;
  }
}

TEST_F(RecipeReads, SoldOutComesInCategoryThenNameOrder) {
  exec(
      "INSERT INTO ingredient_category (id, name, color, sort, created_at)"
      " VALUES ('late', 'Late', '#000', 5, 1), ('early', 'Early', '#000', 1, 1)");
  add_ingredient("none", "Aaa", {.on_hand_milli = 0});
  add_ingredient("late", "Bbb", {.on_hand_milli = 0, .category_id = "late"});
  add_ingredient("early-b", "beta", {.on_hand_milli = 0, .category_id = "early"});
  add_ingredient("early-a", "ALPHA", {.on_hand_milli = 0, .category_id = "early"});
  add_ingredient("stocked", "Aab", {.on_hand_milli = 10});
  EXPECT_EQ(sold_out(), (std::vector<std::string>{"early-a", "early-b", "late", "none"}));
}

}  // namespace
}  // namespace kelpo::store::recipe
