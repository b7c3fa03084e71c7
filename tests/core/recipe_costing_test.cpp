#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/recipe/costing.hpp"
#include "core/recipe/stock.hpp"
#include "recipe_fixture.hpp"

using kelpo::core::Change;
using kelpo::core::IngredientChange;
using kelpo::core::IngredientCost;
using kelpo::core::OptionPick;
using kelpo::core::PricedSize;
using kelpo::core::RecipeForSize;
using kelpo::core::SizeCosting;
using kelpo::core::SizeLine;
using kelpo::core::StockUse;
namespace recipe = kelpo::core::recipe;

namespace {

// Unit costs in millionths of a cent per base unit; sauce-white has none, basil is not listed.
const std::vector<IngredientCost> kCosts{
    {"cheese", 2'000'000},         {"dough", 500'000},
    {"tomato", 1'000'000},         {"sauce-red", 250'000},
    {"sauce-white", std::nullopt}, {"ham", 3'000'000},
    {"olives", 1'500'000},         {"pineapple", 1'000'000},
};

}  // namespace

TEST(RecipeStockUsage, ListsEachIngredientOnceInIdOrder) {
  struct Case {
    const char* name;
    std::vector<IngredientChange> changes;
    std::vector<OptionPick> picks;
    std::vector<StockUse> want;
  };
  const Case cases[] = {
      {"defaults",
       {},
       {{"s1"}},
       {{"cheese", 30'000}, {"dough", 200'000}, {"sauce-red", 80'000}, {"tomato", 50'000}}},
      {"extra, removal listed as 0, option extra, label-only and repeated picks skipped",
       {{"cheese", Change::Extra}, {"tomato", Change::Remove}},
       {{"s2"}, {"t-a", true}, {"t-d"}, {"t-a"}},
       {{"cheese", 45'000},
        {"dough", 200'000},
        {"ham", 60'000},
        {"sauce-white", 80'000},
        {"tomato", 0}}},
      {"changes the line does not allow are ignored",
       {{"tomato", Change::Extra}, {"dough", Change::Remove}},
       {{"s1"}, {"t-b", true}, {"missing"}},
       {{"cheese", 30'000},
        {"dough", 200'000},
        {"olives", 20'000},
        {"sauce-red", 80'000},
        {"tomato", 50'000}}},
  };
  const auto r = kelpo::test::pizza();
  for (const Case& c : cases)
    EXPECT_EQ(recipe::stock_usage(r, c.changes, c.picks), c.want) << c.name;
}

TEST(RecipeStockUsage, SumsAnIngredientUsedTwice) {
  auto r = kelpo::test::pizza();
  r.groups[1].options[1].ingredient_id = "cheese";  // olives become extra cheese
  const std::vector<OptionPick> picks{{"s1"}, {"t-b"}};
  const auto usage = recipe::stock_usage(r, {}, picks);
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.front(), (StockUse{"cheese", 50'000}));
}

// A sold line's usage is the unit usage times the quantity: an ingredient that comes to 0 is
// left out (judged before multiplying), and a product past 64 bits stays at the limit its signs
// point to.
TEST(RecipeStockUsage, ScalesBySoldQuantityAndStaysInside64Bits) {
  constexpr std::int64_t k62 = std::int64_t{1} << 62;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    std::int64_t qty_milli;  // of ingredient b in one unit
    bool removed;            // the line asks for b without
    std::int64_t quantity;
    std::optional<std::int64_t> want;  // none: b is not listed
  };
  const Case cases[] = {
      {"plain", 250, false, 3, 750},
      {"2^62 times 3", k62, false, 3, kMax},
      {"-2^62 times 3", -k62, false, 3, kMin},
      {"2^62 times -3", k62, false, -3, kMin},
      {"-2^62 times -3", -k62, false, -3, kMax},
      {"count 0 keeps the entry at 0", 250, false, 0, 0},
      {"removed ingredient left out", 250, true, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    RecipeForSize r;
    r.lines = {SizeLine{"l-a", "a", 100, 0, 0, true, false},
               SizeLine{"l-b", "b", c.qty_milli, 0, 0, true, false}};
    std::vector<IngredientChange> changes;
    if (c.removed) changes.push_back({"b", Change::Remove});
    const auto need = recipe::item_usage(r, changes, {}, c.quantity);
    ASSERT_TRUE(need.contains("a")) << c.name;
    EXPECT_EQ(need.at("a"), 100 * c.quantity) << c.name;
    const auto found = need.find("b");
    if (c.want) {
      ASSERT_NE(found, need.end()) << c.name;
      EXPECT_EQ(found->second, *c.want) << c.name;
    } else {
      EXPECT_EQ(found, need.end()) << c.name;
    }
  }
}

TEST(RecipeCosting, PicksDefaultsThenCheapestToReachMinimum) {
  auto r = kelpo::test::pizza();
  EXPECT_EQ(recipe::group_choice_costs(r, kCosts), (std::vector<OptionPick>{{"s1"}}));

  // Toppings now need two picks and have no default: label-only t-d costs 0, then t-b and t-c
  // tie at 30 cents and t-b wins by line id.
  r.groups[1].min_select = 2;
  EXPECT_EQ(recipe::group_choice_costs(r, kCosts),
            (std::vector<OptionPick>{{"s1"}, {"t-d"}, {"t-b"}}));

  // More missing than there are options: take them all.
  r.groups[0].options[0].is_default = false;
  r.groups[0].min_select = 5;
  EXPECT_EQ(recipe::group_choice_costs(r, kCosts),
            (std::vector<OptionPick>{{"s2"}, {"s1"}, {"t-d"}, {"t-b"}}));
}

TEST(RecipeCosting, DefaultCostRoundsOnceOnTheWholeSum) {
  // cheese 60 + dough 100 + tomato 50 + red sauce 20 cents.
  EXPECT_EQ(recipe::default_cost_for_size(kelpo::test::pizza(), kCosts), 230);

  // Two half cents: rounded once they make 1 cent, not 2.
  RecipeForSize halves;
  halves.lines = {SizeLine{"a", "a", 500, 0, 0, false, false},
                  SizeLine{"b", "b", 500, 0, 0, false, false}};
  const std::vector<IngredientCost> costs{{"a", 1'000'000}, {"b", 1'000'000}};
  EXPECT_EQ(recipe::default_cost_for_size(halves, costs), 1);
  EXPECT_EQ(recipe::default_cost_for_size(halves, {}), 0);  // unknown costs count 0
  EXPECT_EQ(recipe::default_cost_for_size(RecipeForSize{}, costs), 0);
}

TEST(RecipeCosting, SizeCostingsGiveNetFoodCostAndMargin) {
  const std::vector<PricedSize> sizes{{"m", "Medium", 1160, kelpo::test::pizza()},
                                      {"f", "Free", 0, kelpo::test::pizza()}};
  EXPECT_EQ(recipe::size_costings(sizes, kCosts, 1600, true),
            (std::vector<SizeCosting>{{"m", "Medium", 1160, 230, 1000, 2300, 770},
                                      {"f", "Free", 0, 230, 0, std::nullopt, -230}}));
  // Untaxed product: the net price is the price itself.
  EXPECT_EQ(recipe::size_costings(sizes, kCosts, std::nullopt, true).front(),
            (SizeCosting{"m", "Medium", 1160, 230, 1160, 1983, 930}));
}
