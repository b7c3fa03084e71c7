#include "store/orders/cart.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/recipe_fixture.hpp"

namespace kelpo::store {
namespace {

using cart::CartError;
using core::CartLine;
using core::Change;
using core::IngredientChange;
using core::OptionPick;

// A tax-exclusive location with these products:
//  - "plain": no recipe, 1000 at 16 %;
//  - "taco": one unnamed size, 500 at 16 %; base lines onion (removable, extra 50) and salt (must
//    stay); a multi-choice salsa group (no minimum) with the defaults verde and roja (roja extra
//    30);
//  - "pizza": sizes Chica (no price row: 1000) and Grande (1500), untaxed; a topping group of
//    1 to 2 picks, one free, with ham +300, olive +200, corn +200, no-cheese -400.
class CartPricingTest : public testing::RecipeStoreTest {
 protected:
  void SetUp() override {
    RecipeStoreTest::SetUp();
    set_location(false);
    add_tax_rate("vat", 1600);
    add_tax_rate("zero", 0);
    add_tax_rate("ten", 1000);
    for (const char* i : {"onion", "salt", "verde", "roja", "ham", "olive", "corn"}) {
      add_ingredient(i, std::string("I-") + i);
    }
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
        "updated_at) VALUES ('plain', 'c-food', 'Plain', 1000, 'vat', ?, ?)",
        kT0, kT0);

    add_product("taco", 500, "vat");
    add_base_line("l-onion", "r-taco", "onion", 0);
    exec("UPDATE recipe_line SET extra_allowed = 1, extra_price_cents = 50 WHERE id = 'l-onion'");
    add_base_line("l-salt", "r-taco", "salt", 1);
    exec("UPDATE recipe_line SET removable = 0 WHERE id = 'l-salt'");
    add_group("g-salsa", "r-taco", "Salsa", 0, 0);
    add_option("o-verde", "r-taco", "g-salsa", "verde", "Verde", true, 2);
    add_option("o-roja", "r-taco", "g-salsa", "roja", "Roja", true, 3);
    exec("UPDATE recipe_line SET extra_allowed = 1, extra_price_cents = 30 WHERE id = 'o-roja'");

    add_recipe("r-pizza", "Pizza");
    add_size("s-ch", "r-pizza", "Chica", 0);
    add_size("s-gr", "r-pizza", "Grande", 1);
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, "
        "updated_at) VALUES ('pizza', 'c-food', 'Pizza', 1000, 'r-pizza', ?, ?)",
        kT0, kT0);
    add_price("pizza", "s-gr", 1500);
    add_group("g-top", "r-pizza", "Toppings", 1, 0);
    exec("UPDATE recipe_group SET max_select = 2, free_count = 1 WHERE id = 'g-top'");
    add_option("o-ham", "r-pizza", "g-top", "ham", "Ham", false, 0);
    add_option("o-olive", "r-pizza", "g-top", "olive", "Olive", false, 1);
    add_option("o-corn", "r-pizza", "g-top", "corn", "Corn", false, 2);
    add_option("o-nocheese", "r-pizza", "g-top", std::nullopt, "No cheese", false, 3);
    exec("UPDATE recipe_line SET price_delta_cents = 300 WHERE id = 'o-ham'");
    exec("UPDATE recipe_line SET price_delta_cents = 200 WHERE id IN ('o-olive', 'o-corn')");
    exec("UPDATE recipe_line SET price_delta_cents = -400 WHERE id = 'o-nocheese'");
  }

  cart::CartResult<core::Quote> price(const std::vector<CartLine>& lines) {
    auto conn = store().acquire();
    return cart::price_lines(conn->connection(), lines);
  }
  core::Quote priced(const std::vector<CartLine>& lines) {
    auto quote = price(lines);
    EXPECT_TRUE(quote) << "refused at " << quote.error().index() << " " << quote.error().field()
                       << " " << quote.error().code();
    return quote ? *quote : core::Quote{};
  }
  static CartLine line(std::string product, std::int64_t quantity = 1) {
    return CartLine{.product_id = std::move(product), .quantity = quantity};
  }
};

TEST_F(CartPricingTest, AnEmptyCartHasNoLines) {
  const auto quote = price({});
  ASSERT_FALSE(quote);
  EXPECT_EQ(quote.error().kind(), CartError::Kind::no_lines);
}

TEST_F(CartPricingTest, TheFirstFailingCheckOfTheFirstFailingLineDecides) {
  exec("UPDATE product SET available = 0 WHERE id = 'plain'");
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, archived_at, created_at, "
      "updated_at) VALUES ('gone', 'c-food', 'Gone', 1, ?, ?, ?)",
      kT0, kT0, kT0);
  auto with = [](CartLine l, auto change) {
    change(l);
    return l;
  };
  struct Case {
    const char* name;
    std::vector<CartLine> lines;
    std::size_t index;
    const char* field;
    const char* code;
  };
  const Case cases[] = {
      {"quantity 0", {line("taco", 0)}, 0, "quantity", "out_of_range"},
      {"quantity -1", {line("taco", -1)}, 0, "quantity", "out_of_range"},
      {"quantity 1000", {line("taco", 1000)}, 0, "quantity", "out_of_range"},
      {"unknown before a later bad quantity",
       {line("taco"), line("nope"), line("taco", 0)},
       1,
       "productId",
       "unknown"},
      {"archived product", {line("gone")}, 0, "productId", "unknown"},
      {"unavailable", {line("plain")}, 0, "productId", "unavailable"},
      {"two sizes, none named", {line("pizza")}, 0, "sizeId", "required"},
      {"a size of another recipe",
       {with(line("pizza"), [](CartLine& l) { l.size_id = "s-taco"; })},
       0,
       "sizeId",
       "unknown"},
      {"same ingredient twice",
       {with(line("taco"),
             [](CartLine& l) {
               l.ingredients = {{"onion", Change::Remove}, {"onion", Change::Remove}};
             })},
       0,
       "ingredients",
       "conflicting"},
      {"salt must stay",
       {with(line("taco"),
             [](CartLine& l) {
               l.ingredients = {{"salt", Change::Remove}};
             })},
       0,
       "ingredients",
       "not_removable"},
      {"no extra salt",
       {with(line("taco"),
             [](CartLine& l) {
               l.ingredients = {{"salt", Change::Extra}};
             })},
       0,
       "ingredients",
       "extra_not_allowed"},
      {"an option twice",
       {with(line("taco"),
             [](CartLine& l) {
               l.options = std::vector<OptionPick>{{"o-roja"}, {"o-roja"}};
             })},
       0,
       "options",
       "duplicate"},
      {"an option of another recipe",
       {with(line("taco"), [](CartLine& l) { l.options = std::vector<OptionPick>{{"o-ham"}}; })},
       0,
       "options",
       "unknown"},
      {"extra verde",
       {with(line("taco"),
             [](CartLine& l) {
               l.options = std::vector<OptionPick>{{"o-verde", true}};
             })},
       0,
       "options",
       "extra_not_allowed"},
      {"no topping",
       {with(line("pizza"),
             [](CartLine& l) {
               l.size_id = "s-ch";
               l.options = std::vector<OptionPick>{};
             })},
       0,
       "options",
       "too_few"},
      {"three toppings",
       {with(line("pizza"),
             [](CartLine& l) {
               l.size_id = "s-ch";
               l.options = std::vector<OptionPick>{{"o-ham"}, {"o-olive"}, {"o-corn"}};
             })},
       0,
       "options",
       "too_many"},
  };
  for (const Case& c : cases) {
    const auto quote = price(c.lines);
    ASSERT_FALSE(quote) << c.name;
    EXPECT_EQ(quote.error().kind(), CartError::Kind::line_invalid) << c.name;
    EXPECT_EQ(quote.error().index(), c.index) << c.name;
    EXPECT_EQ(quote.error().field(), c.field) << c.name;
    EXPECT_EQ(quote.error().code(), c.code) << c.name;
  }
}

TEST_F(CartPricingTest, AProductWithoutRecipeRefusesSizesPicksAndChanges) {
  struct Case {
    CartLine line;
    const char* field;
    const char* code;
  };
  const Case cases[] = {
      {{.product_id = "plain", .quantity = 1, .size_id = "s-taco"}, "sizeId", "unknown"},
      {{.product_id = "plain", .quantity = 1, .options = std::vector<OptionPick>{{"o-roja"}}},
       "options",
       "unknown"},
      {{.product_id = "plain", .quantity = 1, .ingredients = {{"onion", Change::Remove}}},
       "ingredients",
       "not_in_recipe"},
  };
  for (const Case& c : cases) {
    const auto quote = price({c.line});
    ASSERT_FALSE(quote) << c.field;
    EXPECT_EQ(quote.error().field(), c.field);
    EXPECT_EQ(quote.error().code(), c.code);
  }
  const core::Quote quote = priced({line("plain", 999)});
  ASSERT_EQ(quote.lines.size(), 1u);
  EXPECT_EQ(quote.lines[0].unit_price_cents, 1000);
  EXPECT_EQ(quote.lines[0].subtotal_cents, 999'000);
  EXPECT_EQ(quote.lines[0].size_id, std::nullopt);
  EXPECT_TRUE(quote.lines[0].modifiers.empty());
}

TEST_F(CartPricingTest, ExclusivePricesAddTheirTaxPerRate) {
  // 16 % of 1000 is 160; 10 % of 1005 is 100.5, rounded away from zero to 101; a 0 % rate
  // still gets its tax line.
  exec("UPDATE product SET price_cents = 1005, tax_rate_id = 'ten' WHERE id = 'pizza'");
  exec("DELETE FROM product_size_price");
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
      "updated_at) VALUES ('water', 'c-food', 'Water', 300, 'zero', ?, ?)",
      kT0, kT0);
  const core::Quote quote = priced({line("plain"),
                                    line("taco", 2),
                                    {.product_id = "pizza",
                                     .quantity = 1,
                                     .size_id = "s-ch",
                                     .options = std::vector<OptionPick>{{"o-olive"}}},
                                    line("water")});
  ASSERT_EQ(quote.lines.size(), 4u);
  EXPECT_EQ(quote.lines[0].tax_cents, 160);
  EXPECT_EQ(quote.lines[1].subtotal_cents, 1000);
  EXPECT_EQ(quote.lines[1].tax_cents, 160);
  EXPECT_EQ(quote.lines[2].unit_price_cents, 1005);
  EXPECT_EQ(quote.lines[2].tax_cents, 101);
  EXPECT_EQ(quote.lines[2].tax_rate_bp, 1000);
  EXPECT_EQ(quote.lines[3].tax_cents, 0);
  EXPECT_EQ(quote.subtotal_cents, 3305);
  EXPECT_EQ(quote.tax_cents, 421);
  EXPECT_EQ(quote.total_cents, 3726);
  EXPECT_FALSE(quote.tax_inclusive);
  const std::vector<core::TaxLine> taxes{
      {"ten", "ten", 1000, 101}, {"vat", "vat", 1600, 320}, {"zero", "zero", 0, 0}};
  EXPECT_EQ(quote.taxes, taxes);
}

TEST_F(CartPricingTest, InclusivePricesHoldTheirTaxAndAnArchivedRateTaxesNothing) {
  exec("UPDATE location SET tax_inclusive = 1");
  exec("UPDATE product SET price_cents = 1160 WHERE id = 'plain'");
  exec("UPDATE tax_rate SET archived_at = ? WHERE id = 'ten'", kT0);
  exec("UPDATE product SET tax_rate_id = 'ten' WHERE id = 'pizza'");
  const core::Quote quote = priced({line("plain"),
                                    {.product_id = "pizza",
                                     .quantity = 1,
                                     .size_id = "s-gr",
                                     .options = std::vector<OptionPick>{{"o-ham"}}}});
  ASSERT_EQ(quote.lines.size(), 2u);
  EXPECT_EQ(quote.lines[0].tax_cents, 160);
  EXPECT_EQ(quote.lines[1].tax_rate_id, std::nullopt);
  EXPECT_EQ(quote.lines[1].tax_rate_bp, 0);
  EXPECT_EQ(quote.lines[1].tax_cents, 0);
  EXPECT_EQ(quote.lines[1].unit_price_cents, 1500);  // Grande's own price, ham free
  EXPECT_EQ(quote.subtotal_cents, 2660);
  EXPECT_EQ(quote.tax_cents, 160);
  EXPECT_EQ(quote.total_cents, 2660);
  EXPECT_TRUE(quote.tax_inclusive);
  ASSERT_EQ(quote.taxes.size(), 1u);
  EXPECT_EQ(quote.taxes[0].tax_rate_id, "vat");
}

TEST_F(CartPricingTest, TheFreePickIsTheDearestAndNegativeDeltasAlwaysApply) {
  struct Case {
    const char* name;
    std::vector<OptionPick> picks;
    std::int64_t unit;
  };
  const Case cases[] = {
      {"300 free, 200 paid", {{"o-ham"}, {"o-olive"}}, 1200},
      {"200 and 200: the smaller line id is free", {{"o-olive"}, {"o-corn"}}, 1200},
      {"a negative delta inside the free place", {{"o-nocheese"}}, 600},
      {"the free place goes to ham, no cheese still lowers", {{"o-nocheese"}, {"o-ham"}}, 600},
  };
  for (const Case& c : cases) {
    const core::Quote quote =
        priced({{.product_id = "pizza", .quantity = 1, .size_id = "s-ch", .options = c.picks}});
    ASSERT_EQ(quote.lines.size(), 1u) << c.name;
    EXPECT_EQ(quote.lines[0].unit_price_cents, c.unit) << c.name;
  }
  exec("UPDATE recipe_line SET price_delta_cents = -1500 WHERE id = 'o-nocheese'");
  const core::Quote floor = priced({{.product_id = "pizza",
                                     .quantity = 2,
                                     .size_id = "s-ch",
                                     .options = std::vector<OptionPick>{{"o-nocheese"}}}});
  EXPECT_EQ(floor.lines[0].unit_price_cents, 0);
  EXPECT_EQ(floor.lines[0].subtotal_cents, 0);
}

TEST_F(CartPricingTest, ModifiersShowTheSizeAndPaidPicksInRecipeOrder) {
  const core::Quote quote = priced({{.product_id = "pizza",
                                     .quantity = 1,
                                     .size_id = "s-ch",
                                     .options = std::vector<OptionPick>{{"o-corn"}, {"o-olive"}}}});
  const std::vector<core::QuotedModifier> modifiers{
      {"s-ch", "Chica", 0}, {"o-olive", "Olive", 200}, {"o-corn", "Corn", 0}};
  EXPECT_EQ(quote.lines[0].modifiers, modifiers);
  EXPECT_EQ(quote.lines[0].size_id, "s-ch");
  // The picks go back as sent, not in recipe order.
  EXPECT_EQ(quote.lines[0].options, (std::vector<OptionPick>{{"o-corn"}, {"o-olive"}}));
}

TEST_F(CartPricingTest, DefaultsExtrasAndRemovalsOfARecipeWithOneSize) {
  using Ingredients = std::vector<core::QuotedIngredient>;
  // No options: the defaults, free and listed for staff to see; the only size is priced and not
  // shown.
  const core::Quote defaults = priced({line("taco")});
  EXPECT_EQ(defaults.lines[0].size_id, "s-taco");
  EXPECT_EQ(defaults.lines[0].options, (std::vector<OptionPick>{{"o-verde"}, {"o-roja"}}));
  EXPECT_EQ(defaults.lines[0].modifiers,
            (std::vector<core::QuotedModifier>{{"o-verde", "Verde", 0}, {"o-roja", "Roja", 0}}));
  EXPECT_TRUE(defaults.lines[0].ingredients.empty());

  // No salsa at all: both defaults show as left off.
  const core::Quote none =
      priced({{.product_id = "taco", .quantity = 1, .options = std::vector<OptionPick>{}}});
  EXPECT_EQ(none.lines[0].ingredients, (Ingredients{{"verde", "Verde", Change::Remove, 0},
                                                    {"roja", "Roja", Change::Remove, 0}}));
  EXPECT_EQ(none.lines[0].unit_price_cents, 500);

  // Extra roja (+30) and extra onion (+50), without verde.
  const core::Quote extras = priced({{.product_id = "taco",
                                      .quantity = 3,
                                      .options = std::vector<OptionPick>{{"o-roja", true}},
                                      .ingredients = {{"onion", Change::Extra}}}});
  const auto& l = extras.lines[0];
  EXPECT_EQ(l.unit_price_cents, 580);
  EXPECT_EQ(l.subtotal_cents, 1740);
  EXPECT_EQ(l.tax_cents, 278);  // 16 % of 1740 = 278.4
  EXPECT_EQ(l.modifiers, (std::vector<core::QuotedModifier>{{"o-roja", "Roja (extra)", 30}}));
  EXPECT_EQ(l.ingredients, (Ingredients{{"onion", "I-onion", Change::Extra, 50},
                                        {"verde", "Verde", Change::Remove, 0}}));
  EXPECT_EQ(l.changes, (std::vector<IngredientChange>{{"onion", Change::Extra}}));
}

TEST_F(CartPricingTest, NotesAreTrimmedAndCutTo200Characters) {
  std::string long_note;
  for (int i = 0; i < 250; ++i) long_note += "\xC3\xB1";  // ñ, two bytes
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "\xC3\xB1";
  struct Case {
    std::optional<std::string> notes;
    std::optional<std::string> want;
  };
  const Case cases[] = {{"  sin hielo \t", "sin hielo"},
                        {"   ", std::nullopt},
                        {std::nullopt, std::nullopt},
                        {long_note, cut}};
  for (const Case& c : cases) {
    const core::Quote quote = priced({{.product_id = "plain", .quantity = 1, .notes = c.notes}});
    EXPECT_EQ(quote.lines[0].notes, c.want);
  }
}

TEST_F(CartPricingTest, AClosedWorkAreaThatHidesRefusesItsProductsAndOneThatReroutesSells) {
  exec(
      "INSERT INTO station (id, name, is_fallback, is_open, when_closed, created_at, updated_at) "
      "VALUES ('main', 'Main', 1, 1, 'reroute', ?, ?), ('bar', 'Bar', 0, 0, 'hide', ?, ?), "
      "('grill', 'Grill', 0, 0, 'reroute', ?, ?)",
      kT0, kT0, kT0, kT0, kT0, kT0);
  exec("UPDATE product SET station_id = 'bar' WHERE id = 'plain'");
  exec("UPDATE category SET station_id = 'grill' WHERE id = 'c-food'");
  const auto hidden = price({line("taco"), line("plain")});
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().index(), 1u);
  EXPECT_EQ(hidden.error().code(), "station_closed");
  // Availability is looked at first.
  exec("UPDATE product SET available = 0 WHERE id = 'plain'");
  EXPECT_EQ(price({line("plain")}).error().code(), "unavailable");
  EXPECT_TRUE(price({line("taco")}));
}

}  // namespace
}  // namespace kelpo::store
