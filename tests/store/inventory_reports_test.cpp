#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recipe_fixture.hpp"
#include "store/inventory/inventory_reports.hpp"

namespace kelpo::store {
namespace {

using core::BaseUnit;
using core::FoodCostLine;
using core::StockLine;
using core::UsageLine;

class InventoryReports : public testing::RecipeStoreTest {
 protected:
  db::PooledConnection connection() {
    auto c = store().acquire();
    EXPECT_TRUE(c) << c.error().text();
    return std::move(*c);
  }
  void add_category(const std::string& id, const std::string& name, std::int64_t sort,
                    bool archived = false) {
    exec(
        "INSERT INTO ingredient_category (id, name, color, sort, archived_at, created_at)"
        " VALUES (?, ?, '#000000', ?, ?, ?)",
        id, name, sort, archived ? std::optional<std::int64_t>(kT0) : std::nullopt, kT0);
  }
  void set_low(const std::string& id, std::int64_t low_milli) {
    exec("UPDATE ingredient SET low_stock_milli = ? WHERE id = ?", low_milli, id);
  }
  void move(const std::string& ingredient, std::int64_t delta, const char* reason,
            std::int64_t at) {
    exec(
        "INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, created_at)"
        " VALUES (?, ?, ?, ?, ?)",
        "m" + std::to_string(++movements_), ingredient, delta, std::string(reason), at);
  }

 private:
  int movements_ = 0;
};

TEST_F(InventoryReports, StockValuesWhatIsOnHandInTheIngredientListOrder) {
  add_category("k-dairy", "Dairy", 0);
  add_category("k-old", "Old", 1, true);
  // 2,500,000 thousandths of a gram at 1,200,000 millionths of a cent: 3000 cents.
  add_ingredient(
      "milk", "Milk",
      {.cost_microcents = 1'200'000, .on_hand_milli = 2'500'000, .category_id = "k-dairy"});
  set_low("milk", 2'500'000);  // at the level: low
  add_ingredient(
      "eggs", "Eggs",
      {.cost_microcents = 500'000'000, .on_hand_milli = 1, .unit = "pc", .category_id = "k-old"});
  add_ingredient("salt", "Salt", {.cost_microcents = 1'000'000, .on_hand_milli = -500'000});
  set_low("salt", -500'000);
  add_ingredient("dust", "dust", {.cost_microcents = 499'999'999, .on_hand_milli = 1});
  add_ingredient("gone", "Gone", {.cost_microcents = 1'000'000, .archived = true});

  auto c = connection();
  auto report = reports::stock(c);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->lines,
            (std::vector<StockLine>{
                {"milk", "Milk", "Dairy", BaseUnit::G, 2'500'000, 3000, true},
                // an archived category shows no name; one thousandth at 500,000,000 rounds up
                {"eggs", "Eggs", std::nullopt, BaseUnit::Pc, 1, 1, false},
                // at 499,999,999 it rounds down; uncategorised last, by name without case
                {"dust", "dust", std::nullopt, BaseUnit::G, 1, 0, false},
                // negative stock is worth nothing and is low at a level of -500,000
                {"salt", "Salt", std::nullopt, BaseUnit::G, -500'000, 0, true},
            }));
  EXPECT_EQ(report->total_value_cents, 3001);
}

TEST_F(InventoryReports, StockOfNoIngredientIsEmpty) {
  auto c = connection();
  auto report = reports::stock(c);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->lines.empty());
  EXPECT_EQ(report->total_value_cents, 0);
}

TEST_F(InventoryReports, UsageReconcilesOpeningWithEveryColumnOfThePeriod) {
  constexpr std::int64_t kFrom = 1'000'000, kTo = 2'000'000;
  add_ingredient("flour", "Flour", {.cost_microcents = 1'200'000});
  move("flour", 10'000'000, "count", kFrom - 1);
  move("flour", 5'000'000, "purchase", kFrom);  // exactly at `from`: in the period
  move("flour", -3'000'000, "sale", kFrom + 10);
  move("flour", 200'000, "void_return", kFrom + 20);
  move("flour", -100'000, "waste", kFrom + 30);
  move("flour", -150'000, "count", kFrom + 40);
  move("flour", 777, "adjustment", kTo);  // exactly at `to`: nowhere
  add_ingredient("beans", "Beans", {.cost_microcents = 1'000'000});
  move("beans", 4000, "purchase", 5);  // stock before the period, nothing in it
  add_ingredient("zero", "Zero", {.cost_microcents = 1'000'000});
  move("zero", 4000, "purchase", 5);
  move("zero", -4000, "sale", 6);  // sums to nothing: no line
  add_ingredient("salt1", "Salt", {.cost_microcents = 500'000'000});
  move("salt1", -1, "adjustment", kFrom);  // -1 thousandth at 500,000,000: -1 cent
  add_ingredient("salt2", "salt", {.cost_microcents = 499'999'999});
  move("salt2", -1, "count", kFrom);  // at 499,999,999: 0 cents
  add_ingredient("old", "Old", {.cost_microcents = 1'000'000, .archived = true});
  move("old", 9000, "purchase", kFrom);

  auto c = connection();
  auto report = reports::usage(c, kFrom, kTo);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->from, kFrom);
  EXPECT_EQ(report->to, kTo);
  ASSERT_EQ(report->lines.size(), 4u);
  EXPECT_EQ(report->lines[0],
            (UsageLine{"beans", "Beans", BaseUnit::G, 4000, 0, 0, 0, 0, 0, 4000, 0}));
  // 10,000,000 + 5,000,000 - 3,000,000 + 200,000 - 100,000 - 150,000 = 11,950,000; the
  // variance -150,000 at 1,200,000 is -180 cents.
  EXPECT_EQ(report->lines[1],
            (UsageLine{"flour", "Flour", BaseUnit::G, 10'000'000, 5'000'000, -3'000'000, 200'000,
                       -100'000, -150'000, 11'950'000, -180}));
  // Names equal without case stand next to each other, in either order.
  std::set<std::string> salts{report->lines[2].ingredient_id, report->lines[3].ingredient_id};
  EXPECT_EQ(salts, (std::set<std::string>{"salt1", "salt2"}));
  for (const UsageLine& line : {report->lines[2], report->lines[3]}) {
    EXPECT_EQ(line.variance_milli, -1);
    EXPECT_EQ(line.closing_milli, -1);
    EXPECT_EQ(line.variance_cents, line.ingredient_id == "salt1" ? -1 : 0);
  }
  EXPECT_EQ(report->total_variance_cents, -181);

  auto quiet = reports::usage(c, kTo + 1, kTo + 2);
  ASSERT_TRUE(quiet);
  // Later periods see the earlier stock as their opening.
  EXPECT_EQ(quiet->lines.size(), 4u);
  EXPECT_EQ(quiet->total_variance_cents, 0);
}

TEST_F(InventoryReports, UsageOfAnEmptyLedgerHasNoLines) {
  add_ingredient("flour", "Flour", {});
  auto c = connection();
  auto report = reports::usage(c, 0, 10);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->lines.empty());
  EXPECT_EQ(report->total_variance_cents, 0);
}

TEST_F(InventoryReports, FoodCostOfEverySizeSortedByTrackingThenCostThenName) {
  set_location(true);
  add_tax_rate("iva", 1600);
  // taco: one unnamed size at 1000 with a 300-cent base line, prices including 16 %.
  add_ingredient("cheese", "Cheese", {.cost_microcents = 300'000'000});
  add_product("taco", 1000, "iva");
  add_base_line("ln-t", "r-taco", "cheese");
  add_qty("ln-t", "s-taco", 1000);
  // Bowl: three sizes, a price row for M only, no quantity in L.
  add_ingredient("beef", "Beef", {.cost_microcents = 3'200'000'000});
  add_recipe("r-bowl", "Bowl");
  add_size("s-S", "r-bowl", "S", 0);
  add_size("s-M", "r-bowl", "M", 1);
  add_size("s-L", "r-bowl", "L", 2);
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, recipe_id,"
      " created_at, updated_at) VALUES ('bowl', 'c-food', 'Bowl', 11600, 'iva', 'r-bowl', ?, ?)",
      kT0, kT0);
  add_base_line("ln-b", "r-bowl", "beef");
  add_qty("ln-b", "s-S", 500);
  add_qty("ln-b", "s-M", 1000);
  add_price("bowl", "s-M", 23200);
  // soda: options that are plain labels track nothing.
  add_product("soda", 1160, "iva");
  add_group("g-ice", "r-soda", "Ice");
  add_option("o-ice", "r-soda", "g-ice", std::nullopt, "Ice", true);
  // Water: no recipe, no tax rate, free.
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)"
      " VALUES ('water', 'c-food', 'Water', 0, ?, ?)",
      kT0, kT0);
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, archived_at, created_at,"
      " updated_at) VALUES ('old', 'c-food', 'Old', 100, ?, ?, ?)",
      kT0, kT0, kT0);

  auto c = connection();
  auto lines = reports::food_cost(c);
  ASSERT_TRUE(lines) << lines.error().text();
  EXPECT_EQ(*lines, (std::vector<FoodCostLine>{
                        // 1000 / 1.16 = 862; 300 / 862 = 34.80 %; 862 - 300 = 562
                        {"taco", "taco", std::nullopt, "Food", 1000, 862, 300, 3480, 562, true},
                        // 11600 / 1.16 = 10000, 500 g-thousandths of beef 1600: 16 %
                        {"bowl", "Bowl", "S", "Food", 11600, 10000, 1600, 1600, 8400, true},
                        // equal food cost: the product's sizes stay in size order
                        {"bowl", "Bowl", "M", "Food", 23200, 20000, 3200, 1600, 16800, true},
                        {"bowl", "Bowl", "L", "Food", 11600, 10000, 0, 0, 10000, true},
                        // untracked last; a null food cost sorts as 0, then "W" before "s" in bytes
                        {"water", "Water", std::nullopt, "Food", 0, 0, 0, std::nullopt, 0, false},
                        {"soda", "soda", std::nullopt, "Food", 1160, 1000, 0, 0, 1000, false},
                    }));
}

TEST_F(InventoryReports, FoodCostOfNoProductIsEmpty) {
  auto c = connection();
  auto lines = reports::food_cost(c);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
}

}  // namespace
}  // namespace kelpo::store
