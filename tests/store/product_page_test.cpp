#include "store/menu/product_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/recipe_fixture.hpp"

namespace kelpo::store::recipe {
namespace {

using core::ProductPageInput;
using core::RecipeGroupInput;
using core::RecipeLineInput;
using core::RecipeOptionInput;

constexpr std::int64_t kNow = testing::kRowTime + 700;

// Ingredients cheese and salsa, an untaxed default rate "t-16" and a second rate "t-8", and the
// product "p" (price 900) whose recipe "r-p" has sizes Small (s-p, 900) and Big (s-big, 1200),
// the base line cheese and the group Sauce with the option salsa.
class ProductPageStore : public testing::RecipeStoreTest {
 protected:
  void SetUp() override {
    RecipeStoreTest::SetUp();
    add_ingredient("i-cheese", "Cheese");
    add_ingredient("i-salsa", "Salsa");
    add_tax_rate("t-16", 1600);
    add_tax_rate("t-8", 800);
    exec("UPDATE tax_rate SET is_default = 1 WHERE id = 't-16'");
    add_product("p", 900, "t-8");
    exec("UPDATE product SET sku = 'SKU-P', barcode = '750', description = 'Hot' WHERE id = 'p'");
    exec("UPDATE recipe SET prep_notes = 'Bake' WHERE id = 'r-p'");
    exec("UPDATE recipe_size SET name = 'Small' WHERE id = 's-p'");
    add_size("s-big", "r-p", "Big", 1);
    add_price("p", "s-p", 900);
    add_price("p", "s-big", 1200);
    add_base_line("l-cheese", "r-p", "i-cheese", 0);
    add_qty("l-cheese", "s-p", 10);
    add_qty("l-cheese", "s-big", 30);
    add_group("g-sauce", "r-p", "Sauce");
    add_option("o-salsa", "r-p", "g-sauce", "i-salsa");
    add_qty("o-salsa", "s-p", 5);
    add_qty("o-salsa", "s-big", 5);
  }

  // A two-size page with a cheese line and a Sauce group, every id new.
  static ProductPageInput page(std::string name) {
    ProductPageInput in{.name = std::move(name), .category_id = "c-food"};
    in.sizes = {{.name = "Small"}, {.name = "Big"}};
    in.lines = {RecipeLineInput{.ingredient_id = "i-cheese", .qtys = {10, 30}, .removable = true}};
    in.groups = {RecipeGroupInput{
        .name = "Sauce",
        .min_select = 1,
        .max_select = 1,
        .options = {RecipeOptionInput{.ingredient_id = "i-salsa", .qtys = {5, 8}}}}};
    in.prices_cents = {500, 700};
    return in;
  }

  template <class Run>
  auto in_tx(Run run) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto result = run(*tx);
    if (result) EXPECT_TRUE(tx->commit());
    return result;
  }

  std::vector<std::string> strings(const std::string& sql) {
    auto rows =
        store().query(sql).fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
  std::vector<std::string> events_since(std::int64_t seq) {
    return strings("SELECT type || ':' || entity_id || ':' || staff_id FROM event WHERE seq > " +
                   std::to_string(seq) + " ORDER BY seq");
  }
  std::int64_t last_seq() { return count("SELECT COALESCE(MAX(seq), 0) FROM event"); }
  // "size name=price" of a product's price rows, in size order.
  std::vector<std::string> prices(const std::string& product) {
    return strings(
        "SELECT s.name || '=' || psp.price_cents FROM product_size_price psp"
        " JOIN recipe_size s ON s.id = psp.size_id WHERE psp.product_id = '" +
        product + "' ORDER BY s.sort, s.rowid");
  }
};

TEST_F(ProductPageStore, CreateWritesProductRecipeAndPricesWithFourEvents) {
  const std::int64_t before = last_seq();
  auto made = in_tx([](auto& tx) { return create_product_page(tx, page("Torta"), "st-1", kNow); });
  ASSERT_TRUE(made);
  const std::string id = made->product.id;
  const std::string recipe = made->recipe.id;

  EXPECT_EQ(events_since(before),
            (std::vector<std::string>{
                "product.created:" + id + ":st-1", "product.updated:" + id + ":st-1",
                "recipe.updated:" + recipe + ":st-1", "product.updated:" + id + ":st-1"}));
  // No tax rate on the page: the default one.
  EXPECT_EQ(
      strings("SELECT name || '|' || price_cents || '|' || available || '|' || sort || '|' ||"
              " recipe_id || '|' || IFNULL(tax_rate_id, 'untaxed') FROM product WHERE id = '" +
              id + "'"),
      (std::vector<std::string>{"Torta|500|1|1|" + recipe + "|t-16"}));
  EXPECT_EQ(strings("SELECT name FROM recipe WHERE id = '" + recipe + "'"),
            (std::vector<std::string>{"Torta"}));
  // The unnamed size of the new recipe became the first size: two rows in all, none archived.
  EXPECT_EQ(strings("SELECT name || ':' || sort || ':' || IFNULL(archived_at, 'live')"
                    " FROM recipe_size WHERE recipe_id = '" +
                    recipe + "' ORDER BY sort"),
            (std::vector<std::string>{"Small:0:live", "Big:1:live"}));
  EXPECT_EQ(prices(id), (std::vector<std::string>{"Small=500", "Big=700"}));

  ASSERT_EQ(made->product.sizes.size(), 2u);
  EXPECT_EQ(made->product.sizes[1].price_cents, 700);
  EXPECT_TRUE(made->tracks_inventory);
  ASSERT_EQ(made->costing.size(), 2u);
  EXPECT_EQ(made->costing[0].price_cents, 500);
}

// "p" is taxed at t-8 and t-16 is the default rate: a missing `taxRateId` keeps the saved
// product's rate and gives a new one the default, null leaves either untaxed.
TEST_F(ProductPageStore, TheTaxRateIsKeptDefaultedClearedOrSetAsSent) {
  using Patch = core::json::Patch<std::string>;
  struct Case {
    const char* name;
    Patch sent;
    std::optional<std::string> created;
    std::optional<std::string> saved;
  };
  const std::vector<Case> cases{
      {"left out", Patch::absent(), "t-16", "t-8"},
      {"null", Patch::null(), std::nullopt, std::nullopt},
      {"an id", Patch("t-16"), "t-16", "t-16"},
  };
  for (const Case& c : cases) {
    exec("UPDATE product SET tax_rate_id = 't-8' WHERE id = 'p'");
    ProductPageInput in = page(std::string("Taco ") + c.name);
    in.tax_rate_id = c.sent;
    auto made = in_tx([&](auto& tx) { return create_product_page(tx, in, "st-1", kNow); });
    ASSERT_TRUE(made) << c.name;
    EXPECT_EQ(made->product.tax_rate_id, c.created) << c.name;
    EXPECT_EQ(scalar<std::optional<std::string>>("SELECT tax_rate_id FROM product WHERE id = ?",
                                                 made->product.id),
              c.created)
        << c.name;

    ProductPageInput edit = page("Pizza");
    edit.sizes = {{.id = "s-p", .name = "Small"}, {.id = "s-big", .name = "Big"}};
    edit.tax_rate_id = c.sent;
    auto saved = in_tx([&](auto& tx) { return save_product_page(tx, "p", edit, "st-1", kNow); });
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->product.tax_rate_id, c.saved) << c.name;
    EXPECT_EQ(scalar<std::optional<std::string>>("SELECT tax_rate_id FROM product WHERE id = 'p'"),
              c.saved)
        << c.name;
  }
}

TEST_F(ProductPageStore, RefusalsWriteNothing) {
  add_product("q", 100);
  exec("UPDATE product SET barcode = '999' WHERE id = 'q'");
  struct Case {
    const char* name;
    void (*change)(ProductPageInput&);
    RecipeError::Kind kind;
    std::optional<menu::MenuError::Kind> menu_kind;
  };
  const std::vector<Case> cases{
      {"unknown category", [](ProductPageInput& in) { in.category_id = "c-none"; },
       RecipeError::Kind::menu, menu::MenuError::Kind::unknown_category},
      {"unknown tax rate", [](ProductPageInput& in) { in.tax_rate_id.set("t-none"); },
       RecipeError::Kind::menu, menu::MenuError::Kind::unknown_tax_rate},
      {"unknown station", [](ProductPageInput& in) { in.station_id = "st-none"; },
       RecipeError::Kind::menu, menu::MenuError::Kind::unknown_station},
      {"barcode taken", [](ProductPageInput& in) { in.barcode = "999"; }, RecipeError::Kind::menu,
       menu::MenuError::Kind::barcode_taken},
      {"unknown ingredient", [](ProductPageInput& in) { in.lines[0].ingredient_id = "i-none"; },
       RecipeError::Kind::ingredient_missing, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::int64_t products = count("SELECT count(*) FROM product");
    const std::int64_t events = last_seq();
    ProductPageInput in = page("Sope");
    c.change(in);
    auto made = in_tx([&](auto& tx) { return create_product_page(tx, in, "st-1", kNow); });
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().kind(), c.kind) << c.name;
    if (c.menu_kind) {
      ASSERT_NE(made.error().menu(), nullptr) << c.name;
      EXPECT_EQ(made.error().menu()->kind(), *c.menu_kind) << c.name;
    }
    EXPECT_EQ(count("SELECT count(*) FROM product"), products) << c.name;
    EXPECT_EQ(last_seq(), events) << c.name;
  }
}

TEST_F(ProductPageStore, SaveWritesFieldsRecipeAndPricesWithThreeEvents) {
  ProductPageInput in = page("Pizza grande");
  in.sizes = {{.id = "s-p", .name = "Small"}, {.id = std::nullopt, .name = "Family"}};
  in.lines[0].id = "l-cheese";
  in.prices_cents = {950, 1500};
  in.sku = "NEW";
  const std::int64_t before = last_seq();
  auto saved = in_tx([&](auto& tx) { return save_product_page(tx, "p", in, "st-2", kNow); });
  ASSERT_TRUE(saved);

  EXPECT_EQ(events_since(before),
            (std::vector<std::string>{"product.updated:p:st-2", "recipe.updated:r-p:st-2",
                                      "product.updated:p:st-2"}));
  // No tax rate sent: kept; no barcode or description sent: cleared.
  EXPECT_EQ(strings("SELECT name || '|' || price_cents || '|' || IFNULL(tax_rate_id, 'untaxed') ||"
                    " '|' || IFNULL(sku, '-') || '|' || IFNULL(barcode, '-') || '|' ||"
                    " IFNULL(description, '-') || '|' || updated_at FROM product WHERE id = 'p'"),
            (std::vector<std::string>{"Pizza grande|950|t-8|NEW|-|-|" + std::to_string(kNow)}));
  EXPECT_EQ(strings("SELECT name FROM recipe WHERE id = 'r-p'"),
            (std::vector<std::string>{"Pizza grande"}));
  EXPECT_EQ(count("SELECT count(*) FROM recipe_size WHERE id = 's-big' AND archived_at = " +
                  std::to_string(kNow)),
            1);
  EXPECT_EQ(prices("p"), (std::vector<std::string>{"Small=950", "Family=1500"}));
  EXPECT_EQ(saved->recipe.lines.at(0).id, "l-cheese");
}

TEST_F(ProductPageStore, ReadAndSaveRefuseMissingProductsAndRecipes) {
  add_product("gone", 100);
  exec("UPDATE product SET archived_at = ? WHERE id = 'gone'", kT0);
  add_product("bare", 100);
  exec("UPDATE recipe SET archived_at = ? WHERE id = 'r-bare'", kT0);
  struct Case {
    std::string id;
    std::string what;
  };
  for (const Case& c :
       std::vector<Case>{{"none", "product"}, {"gone", "product"}, {"bare", "recipe"}}) {
    auto connection = store().acquire();
    ASSERT_TRUE(connection);
    auto read = product_page(*connection, c.id);
    ASSERT_FALSE(read) << c.id;
    EXPECT_EQ(read.error().kind(), RecipeError::Kind::not_found) << c.id;
    EXPECT_EQ(read.error().what(), c.what) << c.id;
  }
  auto saved = in_tx([&](auto& tx) { return save_product_page(tx, "gone", page("X"), "s", kNow); });
  ASSERT_FALSE(saved);
  ASSERT_NE(saved.error().menu(), nullptr);
  EXPECT_EQ(saved.error().menu()->kind(), menu::MenuError::Kind::not_found);
}

TEST_F(ProductPageStore, DuplicateCopiesEverythingButCodesIntoNewRows) {
  const std::int64_t products = count("SELECT count(*) FROM product");
  auto copy = in_tx([](auto& tx) { return duplicate_product(tx, "p", "st-1", kNow); });
  ASSERT_TRUE(copy);
  const std::string id = copy->product.id;
  EXPECT_EQ(count("SELECT count(*) FROM product"), products + 1);
  EXPECT_NE(id, "p");
  EXPECT_NE(copy->recipe.id, "r-p");
  EXPECT_EQ(strings("SELECT name || '|' || price_cents || '|' || tax_rate_id || '|' ||"
                    " IFNULL(sku, '-') || '|' || IFNULL(barcode, '-') || '|' || description"
                    " FROM product WHERE id = '" +
                    id + "'"),
            (std::vector<std::string>{"p (copia)|900|t-8|-|-|Hot"}));
  EXPECT_EQ(prices(id), (std::vector<std::string>{"Small=900", "Big=1200"}));
  EXPECT_EQ(copy->recipe.prep_notes, std::optional<std::string>("Bake"));
  // No row of the copy's recipe is one of the source's.
  EXPECT_EQ(count("SELECT count(*) FROM recipe_size WHERE recipe_id = '" + copy->recipe.id +
                  "' AND id IN ('s-p', 's-big')"),
            0);
  ASSERT_EQ(copy->recipe.lines.size(), 1u);
  EXPECT_NE(copy->recipe.lines[0].id, "l-cheese");
  EXPECT_EQ(copy->recipe.lines[0].qtys, (std::vector<std::int64_t>{10, 30}));
  ASSERT_EQ(copy->recipe.groups.size(), 1u);
  ASSERT_EQ(copy->recipe.groups[0].options.size(), 1u);
  EXPECT_NE(copy->recipe.groups[0].options[0].id, "o-salsa");
  // The source is untouched.
  EXPECT_EQ(prices("p"), (std::vector<std::string>{"Small=900", "Big=1200"}));
}

TEST_F(ProductPageStore, DuplicateRefusesSourcesItCannotCopy) {
  add_product("gone", 100);
  exec("UPDATE product SET archived_at = ? WHERE id = 'gone'", kT0);
  add_product("sizeless", 100);
  exec("UPDATE recipe_size SET archived_at = ? WHERE id = 's-sizeless'", kT0);
  struct Case {
    std::string id;
    RecipeError::Kind kind;
  };
  for (const Case& c : std::vector<Case>{{"gone", RecipeError::Kind::not_found},
                                         {"sizeless", RecipeError::Kind::no_sizes}}) {
    const std::int64_t products = count("SELECT count(*) FROM product");
    auto copy = in_tx([&](auto& tx) { return duplicate_product(tx, c.id, "st-1", kNow); });
    ASSERT_FALSE(copy) << c.id;
    EXPECT_EQ(copy.error().kind(), c.kind) << c.id;
    EXPECT_EQ(count("SELECT count(*) FROM product"), products) << c.id;
  }
}

}  // namespace
}  // namespace kelpo::store::recipe
