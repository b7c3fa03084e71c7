#include "store/menu/recipe_save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "store/events.hpp"
#include "store/recipe_fixture.hpp"

namespace kelpo::store::recipe {
namespace {

using core::RecipeGroupInput;
using core::RecipeInput;
using core::RecipeLineInput;
using core::RecipeOptionInput;
using core::RecipeSizeInput;

constexpr std::int64_t kNow = testing::kRowTime + 500;

RecipeLineInput base(std::optional<std::string> id, std::string ingredient,
                     std::vector<std::int64_t> qtys) {
  return RecipeLineInput{std::move(id), std::move(ingredient), std::move(qtys)};
}

// A recipe "r-p" of the product "p" (price 900) with two sizes, two base lines (cheese, ham)
// and a group "Sauce" with one option (salsa).
class RecipeSave : public testing::RecipeStoreTest {
 protected:
  void SetUp() override {
    RecipeStoreTest::SetUp();
    for (const char* id : {"i-cheese", "i-ham", "i-salsa", "i-onion"}) add_ingredient(id, id);
    add_product("p", 900);
    exec("UPDATE recipe_size SET name = 'Small' WHERE id = 's-p'");
    add_size("s-big", "r-p", "Big", 1);
    add_price("p", "s-p", 900);
    add_price("p", "s-big", 1200);
    add_base_line("l-cheese", "r-p", "i-cheese", 0);
    add_base_line("l-ham", "r-p", "i-ham", 1);
    add_group("g-sauce", "r-p", "SALSA");
    add_option("o-salsa", "r-p", "g-sauce", "i-salsa");
    add_qty("l-cheese", "s-p", 10);
    add_qty("l-ham", "s-p", 20);
  }

  // The page as stored, every id sent.
  RecipeInput unchanged() const {
    RecipeInput in{"Pizza", {{"s-p", "Small"}, {"s-big", "Big"}}, {}, {}, "Bake"};
    in.lines = {base("l-cheese", "i-cheese", {10, 30}), base("l-ham", "i-ham", {20, 0})};
    RecipeOptionInput salsa{"o-salsa", "i-salsa", std::nullopt, {5, 5}};
    in.groups = {RecipeGroupInput{"g-sauce", "SALSA", 0, std::nullopt, 0, {salsa}}};
    return in;
  }

  RecipeResult<core::Recipe> save(const RecipeInput& input, std::string_view recipe = "r-p") {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto saved = save_recipe(*tx, recipe, input, std::string_view("staff-1"), kNow);
    if (saved) EXPECT_TRUE(tx->commit());
    return saved;
  }

  core::Recipe saved(const RecipeInput& input) {
    auto result = save(input);
    EXPECT_TRUE(result) << (result ? ""
                                   : (result.error().store() ? result.error().store()->text()
                                                             : result.error().what()));
    return result ? *result : core::Recipe{};
  }

  // "id:sort" of the live rows of a table of r-p, in sort order.
  std::vector<std::string> live(std::string_view table, std::string_view extra = "") {
    std::vector<std::string> out;
    const std::string sql = "SELECT id || ':' || sort FROM " + std::string(table) +
                            " WHERE recipe_id = 'r-p' AND archived_at IS NULL " +
                            std::string(extra) + " ORDER BY sort, rowid";
    auto rows =
        store().query(sql).fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : out;
  }
  std::vector<std::string> archived(std::string_view table) {
    const std::string sql = "SELECT id FROM " + std::string(table) +
                            " WHERE recipe_id = 'r-p' AND archived_at = " + std::to_string(kNow) +
                            " ORDER BY id";
    auto rows =
        store().query(sql).fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
  std::vector<std::string> grid() {
    auto rows = store()
                    .query(
                        "SELECT line_id || '@' || size_id || '=' || qty_milli"
                        " FROM recipe_line_qty ORDER BY line_id, size_id")
                    .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
  std::int64_t events() {
    return count("SELECT count(*) FROM event WHERE type = 'recipe.updated'");
  }
};

TEST_F(RecipeSave, AnUnchangedPageUpdatesInPlaceAndAppendsOneEvent) {
  const core::Recipe recipe = saved(unchanged());
  EXPECT_EQ(live("recipe_size"), (std::vector<std::string>{"s-p:0", "s-big:1"}));
  EXPECT_EQ(live("recipe_line", "AND group_id IS NULL"),
            (std::vector<std::string>{"l-cheese:0", "l-ham:1"}));
  EXPECT_EQ(live("recipe_group"), (std::vector<std::string>{"g-sauce:0"}));
  EXPECT_EQ(live("recipe_line", "AND group_id IS NOT NULL"),
            (std::vector<std::string>{"o-salsa:0"}));
  EXPECT_EQ(count("SELECT count(*) FROM recipe_line WHERE archived_at IS NOT NULL") +
                count("SELECT count(*) FROM recipe_size WHERE archived_at IS NOT NULL") +
                count("SELECT count(*) FROM recipe_group WHERE archived_at IS NOT NULL"),
            0);
  EXPECT_EQ(grid(), (std::vector<std::string>{"l-cheese@s-big=30", "l-cheese@s-p=10",
                                              "l-ham@s-p=20", "o-salsa@s-big=5", "o-salsa@s-p=5"}));
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM recipe WHERE id = 'r-p'"), kNow);
  EXPECT_EQ(scalar<std::string>("SELECT name || '/' || prep_notes FROM recipe WHERE id = 'r-p'"),
            "Pizza/Bake");

  EXPECT_EQ(events(), 1);
  auto log = events::since(store().acquire().value(), 0, 10);
  ASSERT_TRUE(log);
  const Event& event = log->back();
  EXPECT_EQ(event.type, "recipe.updated");
  EXPECT_EQ(event.entity, "recipe");
  EXPECT_EQ(event.entity_id, "r-p");
  EXPECT_EQ(event.staff_id, "staff-1");
  EXPECT_EQ(event.payload, core::json::to_json(recipe));
  EXPECT_EQ(recipe.products, (std::vector<core::RecipeProduct>{{"p", "p", {900, 1200}}}));
}

TEST_F(RecipeSave, SizesKeepOrTakeOverTheirRows) {
  add_product("q", 400);  // one unnamed size "s-q"
  struct Case {
    const char* name;
    std::vector<RecipeSizeInput> sizes;
    std::vector<std::string> want_live;  // ids; "new" for an inserted row
    std::vector<std::string> want_archived;
  };
  const Case cases[] = {
      {"one size without id takes over the unnamed one", {{std::nullopt, "Solo"}}, {"s-q"}, {}},
      {"two without ids replace it",
       {{std::nullopt, "A"}, {std::nullopt, "B"}},
       {"new", "new"},
       {"s-q"}},
      {"the id of another recipe's size is dropped", {{"s-p", "X"}}, {"new"}, {"s-q"}},
      {"an id sent twice keeps its row once", {{"s-q", "A"}, {"s-q", "B"}}, {"s-q", "new"}, {}},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM recipe_size WHERE recipe_id = 'r-q' AND id <> 's-q'");
    exec("UPDATE recipe_size SET archived_at = NULL, name = '' WHERE id = 's-q'");
    RecipeInput in{"Q", c.sizes, {}, {}, std::nullopt};
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    auto result = save_recipe(*tx, "r-q", in, std::nullopt, kNow);
    ASSERT_TRUE(result) << c.name;
    ASSERT_TRUE(tx->commit());
    std::vector<std::string> ids;
    for (const core::RecipeSizeView& size : result->sizes) {
      ids.push_back(size.id == "s-q" ? size.id : "new");
      EXPECT_NE(size.id, "s-p") << c.name;
    }
    EXPECT_EQ(ids, c.want_live) << c.name;
    auto gone =
        store()
            .query("SELECT id FROM recipe_size WHERE recipe_id = 'r-q' AND archived_at = ?", kNow)
            .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, c.want_archived) << c.name;
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM recipe_size WHERE recipe_id = 'r-p'"
                                   " AND archived_at IS NULL"),
              2)
        << c.name;
  }
}

TEST_F(RecipeSave, ARemovedSizeIsArchivedWithItsPricesAndThePriceFollows) {
  RecipeInput in = unchanged();
  in.sizes = {{"s-big", "Big"}};
  in.lines = {base("l-cheese", "i-cheese", {30}), base("l-ham", "i-ham", {20})};
  in.groups[0].options[0].qtys = {5};
  const core::Recipe recipe = saved(in);
  EXPECT_EQ(archived("recipe_size"), (std::vector<std::string>{"s-p"}));
  EXPECT_EQ(count("SELECT count(*) FROM product_size_price WHERE size_id = 's-p'"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT price_cents FROM product WHERE id = 'p'"), 1200);
  EXPECT_EQ(grid(),
            (std::vector<std::string>{"l-cheese@s-big=30", "l-ham@s-big=20", "o-salsa@s-big=5"}));
  EXPECT_EQ(recipe.products, (std::vector<core::RecipeProduct>{{"p", "p", {1200}}}));
}

TEST_F(RecipeSave, AnAddedSizeShowsTheProductPriceUntilItsRowIsWritten) {
  RecipeInput in = unchanged();
  in.sizes.push_back({std::nullopt, "Huge"});
  for (auto& line : in.lines) line.qtys.push_back(0);  // 0: no row for the new size
  in.groups[0].options[0].qtys.push_back(0);
  const core::Recipe recipe = saved(in);
  EXPECT_EQ(recipe.products, (std::vector<core::RecipeProduct>{{"p", "p", {900, 1200, 900}}}));
  EXPECT_EQ(grid().size(), 5u);
}

TEST_F(RecipeSave, LinesAndGroupsMatchTheirLiveRows) {
  add_recipe("r-other", "Other");
  add_group("g-other", "r-other", "Other");
  add_option("o-other", "r-other", "g-other", "i-onion");
  add_base_line("l-other", "r-other", "i-onion");

  RecipeInput in = unchanged();
  // No ids: cheese by its ingredient; an id of another recipe's line is dropped.
  in.lines = {base(std::nullopt, "i-cheese", {1, 1}), base("l-other", "i-onion", {2, 2})};
  // "Salsa" takes over "SALSA"; salsa sent with its id into a new group "Extras" is a new line;
  // "Salsá" does not take over anything.
  RecipeOptionInput salsa{"o-salsa", "i-salsa", std::nullopt, {1, 1}};
  RecipeOptionInput onion{"o-other", "i-onion", std::nullopt, {1, 1}};
  RecipeOptionInput plain{std::nullopt, std::nullopt, "Plain", {0, 0}};
  in.groups = {RecipeGroupInput{std::nullopt, "Salsa", 0, std::nullopt, 0, {plain, onion}},
               RecipeGroupInput{"g-other", "Extras", 0, std::nullopt, 0, {salsa}}};
  const core::Recipe recipe = saved(in);

  EXPECT_EQ(recipe.lines.at(0).id, "l-cheese");
  EXPECT_NE(recipe.lines.at(1).id, "l-other");
  EXPECT_EQ(recipe.groups.at(0).id, "g-sauce");
  EXPECT_NE(recipe.groups.at(1).id, "g-other");
  EXPECT_NE(recipe.groups.at(0).options.at(1).id, "o-other");
  EXPECT_NE(recipe.groups.at(1).options.at(0).id, "o-salsa");
  EXPECT_EQ(archived("recipe_line"), (std::vector<std::string>{"l-ham", "o-salsa"}));
  EXPECT_TRUE(archived("recipe_group").empty());
  // The other recipe's rows are untouched.
  EXPECT_EQ(
      scalar<std::string>("SELECT recipe_id || '/' || group_id || '/' || ingredient_id ||"
                          " '/' || (archived_at IS NULL) FROM recipe_line WHERE id = 'o-other'"),
      "r-other/g-other/i-onion/1");
  EXPECT_EQ(scalar<std::string>("SELECT recipe_id || '/' || ingredient_id || '/' ||"
                                " (archived_at IS NULL) FROM recipe_line WHERE id = 'l-other'"),
            "r-other/i-onion/1");
  EXPECT_EQ(scalar<std::string>("SELECT name FROM recipe_group WHERE id = 'g-other'"), "Other");
  EXPECT_EQ(count("SELECT count(*) FROM recipe_line_qty WHERE line_id IN ('o-other', 'l-other')"),
            0);

  RecipeInput accented = unchanged();
  exec("UPDATE recipe_group SET name = 'SALSÁ' WHERE id = 'g-sauce'");
  accented.groups[0].id.reset();
  accented.groups[0].name = "Salsá";
  accented.groups[0].options[0].id.reset();
  const core::Recipe again = saved(accented);
  EXPECT_NE(again.groups.at(0).id, "g-sauce");
  EXPECT_EQ(scalar<std::int64_t>("SELECT archived_at FROM recipe_group WHERE id = 'g-sauce'"),
            kNow);
}

TEST_F(RecipeSave, KeptBaseLinesMayExchangeTheirIngredients) {
  RecipeInput in = unchanged();
  in.lines = {base("l-cheese", "i-ham", {7, 7}), base("l-ham", "i-cheese", {8, 8}),
              base(std::nullopt, "i-onion", {1, 1})};
  const core::Recipe recipe = saved(in);
  EXPECT_EQ(recipe.lines.at(0).id, "l-cheese");
  EXPECT_EQ(recipe.lines.at(0).ingredient_id, "i-ham");
  EXPECT_EQ(recipe.lines.at(1).id, "l-ham");
  EXPECT_EQ(recipe.lines.at(1).ingredient_id, "i-cheese");
  EXPECT_EQ(count("SELECT count(*) FROM recipe_line WHERE archived_at IS NOT NULL"), 0);
  std::vector<std::string> want{"l-cheese@s-big=7",
                                "l-cheese@s-p=7",
                                "l-ham@s-big=8",
                                "l-ham@s-p=8",
                                recipe.lines.at(2).id + "@s-big=1",
                                recipe.lines.at(2).id + "@s-p=1",
                                "o-salsa@s-big=5",
                                "o-salsa@s-p=5"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(grid(), want);
}

TEST_F(RecipeSave, ANewLineMayTakeTheIngredientAKeptLineGivesUp) {
  // The id matches no row, so the first line is new and is written while ham still sits on the
  // kept line that moves to onion.
  RecipeInput moved = unchanged();
  moved.lines = {base("l-gone", "i-ham", {1, 1}), base("l-ham", "i-onion", {1, 1}),
                 base("l-cheese", "i-cheese", {1, 1})};
  const core::Recipe after = saved(moved);
  EXPECT_NE(after.lines.at(0).id, "l-ham");
  EXPECT_NE(after.lines.at(0).id, "l-gone");
  EXPECT_EQ(after.lines.at(0).ingredient_id, "i-ham");
  EXPECT_EQ(after.lines.at(1).id, "l-ham");
  EXPECT_EQ(after.lines.at(1).ingredient_id, "i-onion");
  EXPECT_EQ(count("SELECT count(*) FROM recipe_line WHERE id = 'l-gone'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM recipe_line WHERE archived_at IS NOT NULL"), 0);
}

TEST_F(RecipeSave, RefusalsWriteNothing) {
  add_ingredient("i-old", "Old", {.archived = true});
  struct Case {
    const char* name;
    std::string recipe;
    RecipeInput input;
    RecipeError::Kind want;
  };
  RecipeInput archived_option = unchanged();
  archived_option.groups[0].options[0].ingredient_id = "i-old";
  RecipeInput missing_line = unchanged();
  missing_line.lines[1].ingredient_id = "i-none";
  const Case cases[] = {
      {"an option on an archived ingredient", "r-p", archived_option,
       RecipeError::Kind::ingredient_missing},
      {"a base line on a missing ingredient", "r-p", missing_line,
       RecipeError::Kind::ingredient_missing},
      {"no such recipe", "r-none", unchanged(), RecipeError::Kind::not_found},
  };
  for (const Case& c : cases) {
    auto result = save(c.input, c.recipe);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), c.want) << c.name;
    EXPECT_EQ(events(), 0) << c.name;
    EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM recipe WHERE id = 'r-p'"), kT0);
  }
  EXPECT_EQ(save(unchanged(), "r-none").error().what(), "recipe");
}

}  // namespace
}  // namespace kelpo::store::recipe
