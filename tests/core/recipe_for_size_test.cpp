#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/schema.hpp"
#include "core/recipe/costing.hpp"
#include "core/recipe/for_size.hpp"
#include "core/recipe/records.hpp"

namespace kelpo::core {
namespace {

LoadedLine option(std::string id, std::string group, std::optional<std::string> ingredient,
                  std::optional<std::int64_t> cost, bool is_default = false) {
  LoadedLine line;
  line.id = std::move(id);
  line.group_id = std::move(group);
  line.ingredient_id = std::move(ingredient);
  line.cost_microcents = cost;
  line.is_default = is_default;
  return line;
}

// One group "g" of `min_select` over the options, all in size "s" with the quantities given.
LoadedRecipe one_group(std::int64_t min_select, std::vector<LoadedLine> options,
                       std::vector<std::pair<std::string, std::int64_t>> qtys) {
  LoadedRecipe r{"r", "R", std::nullopt, {{"s", ""}}, {{"g", "G", min_select, 1, 0}}, {}, {}};
  r.lines = std::move(options);
  for (auto& [line, qty] : qtys) r.qtys[line]["s"] = qty;
  return r;
}

std::vector<std::string> picked(const LoadedRecipe& r) {
  std::vector<std::string> ids;
  for (const OptionPick& pick :
       recipe::group_choice_costs(recipe::for_size(r, "s"), recipe::ingredient_costs(r))) {
    EXPECT_FALSE(pick.extra);
    ids.push_back(pick.line_id);
  }
  return ids;
}

TEST(RecipeChoiceCosts, DefaultsThenTheCheapestUpToTheMinimum) {
  struct Case {
    const char* name;
    LoadedRecipe recipe;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"min 0, no default", one_group(0, {option("a", "g", "x", 1)}, {{"a", 1}}), {}},
      {"min 0, two defaults",
       one_group(0, {option("a", "g", "x", 1, true), option("b", "g", "y", 1, true)}, {}),
       {"a", "b"}},
      {"min 1, one default beats a cheaper option",
       one_group(1, {option("a", "g", "x", 9, true), option("b", "g", std::nullopt, {})}, {}),
       {"a"}},
      {"min 2, one default and the cheaper of 500 and 300",
       one_group(
           2,
           {option("d", "g", "x", 1, true), option("p", "g", "p", 500), option("q", "g", "q", 300)},
           {{"p", 1}, {"q", 1}}),
       {"d", "q"}},
      {"an option without a quantity costs 0",
       one_group(1,
                 {option("a", "g", "x", 10), option("b", "g", "y", 10), option("c", "g", "z", 10)},
                 {{"a", 5}, {"c", 5}}),
       {"b"}},
      {"equal costs: a1 before a10",
       one_group(1, {option("a10", "g", "x", 1), option("a1", "g", "y", 1)},
                 {{"a10", 1}, {"a1", 1}}),
       {"a1"}},
      {"min 3 over two options takes both",
       one_group(3, {option("a", "g", "x", 2), option("b", "g", "y", 1)}, {{"a", 1}, {"b", 1}}),
       {"b", "a"}},
      {"three defaults over min 2 all count",
       one_group(2,
                 {option("a", "g", "x", 1, true), option("b", "g", "y", 1, true),
                  option("c", "g", "z", 1, true)},
                 {}),
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(picked(c.recipe), c.want) << c.name;
}

TEST(RecipeForSize, ForeignSizesLabelsAndOrder) {
  LoadedRecipe r{
      "r", "R", std::nullopt, {{"s", ""}}, {{"g1", "G1", 0, {}, 0}, {"g2", "G2", 0, {}, 0}},
      {},  {}};
  LoadedLine base;
  base.id = "b";
  base.ingredient_id = "i";
  base.ingredient_name = "Ing";
  r.lines = {option("o2", "g2", std::nullopt, {}), base, option("o1", "g1", "i", {})};
  r.qtys["b"]["s"] = 40;
  const RecipeForSize other = recipe::for_size(r, "elsewhere");
  ASSERT_EQ(other.lines.size(), 1u);
  EXPECT_EQ(other.lines[0].qty_milli, 0);
  EXPECT_EQ(recipe::for_size(r, "s").lines[0].qty_milli, 40);
  ASSERT_EQ(other.groups.size(), 2u);
  EXPECT_EQ(other.groups[0].options.at(0).line_id, "o1");
  EXPECT_EQ(other.groups[1].options.at(0).line_id, "o2");

  LoadedLine labelled = base;
  EXPECT_EQ(recipe::line_label(labelled), "Ing");
  labelled.label = "Lbl";
  EXPECT_EQ(recipe::line_label(labelled), "Lbl");
  labelled.label = "";
  EXPECT_EQ(recipe::line_label(labelled), "");
  EXPECT_EQ(recipe::line_label(LoadedLine{}), "");

  std::vector<OptionPick> picks{{"C"}, {"A"}, {"X"}};
  const std::vector<std::string> order{"A", "B", "C"};
  cart::sort_by_recipe_order(picks, order);
  EXPECT_EQ(picks, (std::vector<OptionPick>{{"A"}, {"C"}, {"X"}}));
}

TEST(RecipeCosting, LineCostsRoundHalfUpAndStayAtTheLargestValue) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t qty, cost, want;
  };
  const Case cases[] = {
      {150'000, 12'000, 2},  // 1.8 cents
      {1'000, 500'000, 1},   // exactly half a cent
      {1'000, 499'999, 0},  {0, 12'000, 0}, {kMax, kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recipe::line_cost_cents(c.qty, c.cost), c.want) << c.qty << " x " << c.cost;
  }
}

TEST(RecipeRecords, QuantityListsReferToTheSharedIntegerComponent) {
  json::Json line = json::schema<RecipeLineView>();
  EXPECT_EQ(line["properties"]["qtys"]["type"], json::Json("array"));
  EXPECT_EQ(line["properties"]["qtys"]["items"]["$ref"], json::Json("#/components/schemas/i64"));
  EXPECT_EQ(line["properties"]["qtys"]["description"],
            json::Json("Follows the recipe's `sizes`; 0 = not used."));
  EXPECT_EQ(line["properties"]["extraQtyMilli"]["$ref"], json::Json("#/components/schemas/i64"));
  json::Json option = json::schema<RecipeOptionView>();
  EXPECT_EQ(option["properties"]["baseUnit"]["oneOf"].as_array().at(0)["$ref"],
            json::Json("#/components/schemas/Unit"));
}

}  // namespace
}  // namespace kelpo::core
