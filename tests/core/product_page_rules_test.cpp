#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/menu/product_page_rules.hpp"
#include "core/recipe/rules.hpp"
#include "field_errors_util.hpp"

// Cases name only the members they set; GCC 12 warns about every member a designated
// initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelpo::core {
namespace {

RecipeSizeInput size(std::string name) { return RecipeSizeInput{.id = std::nullopt, .name = name}; }

RecipeLineInput line(std::string ingredient, std::vector<std::int64_t> qtys) {
  return RecipeLineInput{.ingredient_id = std::move(ingredient), .qtys = std::move(qtys)};
}

RecipeOptionInput option(std::optional<std::string> ingredient, std::optional<std::string> label,
                         std::vector<std::int64_t> qtys = {}) {
  return RecipeOptionInput{
      .ingredient_id = std::move(ingredient), .label = std::move(label), .qtys = std::move(qtys)};
}

RecipeGroupInput group(std::string name, std::int64_t min, std::optional<std::int64_t> max,
                       std::vector<RecipeOptionInput> options) {
  return RecipeGroupInput{
      .name = std::move(name), .min_select = min, .max_select = max, .options = std::move(options)};
}

RecipeInput recipe(std::vector<RecipeSizeInput> sizes) {
  return RecipeInput{.name = "Taco", .sizes = std::move(sizes)};
}

template <class F>
RecipeInput recipe_with(F change) {
  auto r = recipe({size("")});
  change(r);
  return r;
}

TEST(RecipeRules, Sizes) {
  expect_cases<RecipeInput>(
      {
          {"one blank size", recipe({size("  ")}), {}},
          {"no sizes", recipe({}), {{"sizes", "required"}}},
          {"single size too long",
           recipe({size(std::string(31, 'x'))}),
           {{"sizes.0.name", "too_long"}}},
          {"two sizes, one blank",
           recipe({size("Chico"), size(" ")}),
           {{"sizes.1.name", "required"}}},
          {"ASCII case duplicate",
           recipe({size("Grande"), size(" GRANDE ")}),
           {{"sizes.1.name", "duplicate"}}},
          {"non-ASCII case is not a duplicate", recipe({size("Éxtra"), size("éxtra")}), {}},
          {"two blanks",
           recipe({size(""), size("")}),
           {{"sizes.0.name", "required"},
            {"sizes.1.name", "required"},
            {"sizes.1.name", "duplicate"}}},
          {"duplicate pushed once",
           recipe({size("a"), size("A"), size("a")}),
           {{"sizes.1.name", "duplicate"}, {"sizes.2.name", "duplicate"}}},
          {"seven sizes still checked one by one",
           recipe({size("1"), size("2"), size("3"), size("4"), size("5"), size("6"), size("")}),
           {{"sizes", "too_many"}, {"sizes.6.name", "required"}}},
      },
      recipe::validate_recipe_input);
}

TEST(RecipeRules, BaseLines) {
  expect_cases<RecipeInput>(
      {
          {"valid line", recipe_with([](RecipeInput& r) { r.lines = {line("beef", {120})}; }), {}},
          {"all zeros",
           recipe_with([](RecipeInput& r) { r.lines = {line("beef", {0})}; }),
           {{"lines.0.qtys", "required"}}},
          {"wrong count",
           recipe_with([](RecipeInput& r) {
             r.lines = {line("beef", {1, 2})};
           }),
           {{"lines.0.qtys", "invalid"}}},
          {"quantity above",
           recipe_with([](RecipeInput& r) { r.lines = {line("beef", {1'000'000'001})}; }),
           {{"lines.0.qtys", "out_of_range"}}},
          {"no sizes: line needs a quantity",
           [] {
             auto r = recipe({});
             r.lines = {line("beef", {})};
             return r;
           }(),
           {{"sizes", "required"}, {"lines.0.qtys", "required"}}},
          {"duplicate ingredient then extras",
           recipe_with([](RecipeInput& r) {
             auto extra = line("beef", {5});
             extra.extra_allowed = true;
             extra.extra_qty_milli = 0;
             extra.extra_price_cents = -1;
             r.lines = {line("beef", {5}), extra};
           }),
           {{"lines.1.ingredientId", "duplicate"},
            {"lines.1.extraQtyMilli", "out_of_range"},
            {"lines.1.extraPriceCents", "out_of_range"}}},
      },
      recipe::validate_recipe_input);
}

TEST(RecipeRules, Groups) {
  auto two_defaults = [] {
    auto a = option("a", std::nullopt, {1});
    auto b = option("b", std::nullopt, {1});
    a.is_default = b.is_default = true;
    return std::vector{a, b};
  };
  expect_cases<RecipeInput>(
      {
          {"label-only option",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("Salsa", 0, 1, {option(std::nullopt, "Verde")})};
           }),
           {}},
          {"no options, min above count",
           recipe_with([](RecipeInput& r) { r.groups = {group(" ", 1, std::nullopt, {})}; }),
           {{"groups.0.name", "required"},
            {"groups.0.options", "required"},
            {"groups.0.minSelect", "out_of_range"}}},
          {"min 2 with one option",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("G", 2, std::nullopt, {option(std::nullopt, "x")})};
           }),
           {{"groups.0.minSelect", "out_of_range"}}},
          {"max 0 and negative free count",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("G", 0, 0, {option(std::nullopt, "x")})};
             r.groups[0].free_count = -1;
           }),
           {{"groups.0.maxSelect", "out_of_range"}, {"groups.0.freeCount", "out_of_range"}}},
          {"max below min",
           recipe_with([&](RecipeInput& r) { r.groups = {group("G", 2, 1, two_defaults())}; }),
           {{"groups.0.maxSelect", "out_of_range"}, {"groups.0.options", "too_many_defaults"}}},
          {"extreme min and max do not overflow",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("G", INT64_MIN, INT64_MIN, {option(std::nullopt, "x")})};
           }),
           {{"groups.0.minSelect", "out_of_range"},
            {"groups.0.maxSelect", "out_of_range"},
            {"groups.0.options", "too_many_defaults"}}},
          {"option without ingredient or label",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("G", 0, std::nullopt, {option(std::nullopt, "  ")})};
           }),
           {{"groups.0.options.0.label", "required"}}},
          {"option checks in order",
           recipe_with([](RecipeInput& r) {
             auto second = option("beef", std::string(41, 'l'), {-1});
             second.price_delta_cents = -100'000'001;
             second.extra_allowed = true;
             second.extra_qty_milli = 0;
             second.extra_price_cents = 100'000'001;
             r.groups = {group("G", 0, std::nullopt, {option("beef", std::nullopt, {0}), second})};
           }),
           {{"groups.0.options.1.ingredientId", "duplicate"},
            {"groups.0.options.1.qtys", "out_of_range"},
            {"groups.0.options.1.label", "too_long"},
            {"groups.0.options.1.priceDeltaCents", "out_of_range"},
            {"groups.0.options.1.extraQtyMilli", "out_of_range"},
            {"groups.0.options.1.extraPriceCents", "out_of_range"}}},
          {"same ingredient in two groups",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("A", 0, std::nullopt, {option("beef", std::nullopt, {1})}),
                         group("B", 0, std::nullopt, {option("beef", std::nullopt, {1})})};
           }),
           {}},
          {"option quantity count",
           recipe_with([](RecipeInput& r) {
             r.groups = {group("A", 0, std::nullopt, {option("beef", std::nullopt, {})})};
           }),
           {{"groups.0.options.0.qtys", "invalid"}}},
          {"price delta bounds pass",
           recipe_with([](RecipeInput& r) {
             auto low = option(std::nullopt, "low");
             low.price_delta_cents = -100'000'000;
             auto high = option(std::nullopt, "high");
             high.price_delta_cents = 100'000'000;
             r.groups = {group("A", 0, std::nullopt, {low, high})};
           }),
           {}},
          {"label-only extra needs only its price",
           recipe_with([](RecipeInput& r) {
             auto o = option(std::nullopt, "x");
             o.extra_allowed = true;
             o.extra_price_cents = -1;
             r.groups = {group("A", 0, std::nullopt, {o})};
           }),
           {{"groups.0.options.0.extraPriceCents", "out_of_range"}}},
          {"prep notes too long",
           recipe_with([](RecipeInput& r) { r.prep_notes = std::string(2001, 'n'); }),
           {{"prepNotes", "too_long"}}},
      },
      recipe::validate_recipe_input);
}

TEST(RecipeRules, Normalises) {
  auto r = recipe({size(" Chico "), size("Grande")});
  r.name = " Taco ";
  auto base = line("beef", {100, 200});
  base.extra_price_cents = 500;  // extras not allowed: dropped
  r.lines = {base};
  auto label_only = option(std::nullopt, " Verde ");
  label_only.extra_qty_milli = 7;
  label_only.extra_allowed = true;
  label_only.extra_price_cents = 10;
  auto named = option("cheese", "  ", {5, 6});
  named.extra_qty_milli = 3;
  r.groups = {group(" Salsa ", 0, std::nullopt, {label_only, named})};
  r.prep_notes = "   ";

  auto ok = recipe::validate_recipe_input(r);
  ASSERT_TRUE(ok) << ::testing::PrintToString(errors_of(ok));
  EXPECT_EQ(ok->name, "Taco");
  EXPECT_EQ(ok->sizes[0].name, "Chico");
  EXPECT_EQ(ok->lines[0].extra_price_cents, 0);
  EXPECT_EQ(ok->groups[0].name, "Salsa");
  const auto& o0 = ok->groups[0].options[0];
  EXPECT_EQ(o0.label, "Verde");
  EXPECT_EQ(o0.qtys, (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(o0.extra_qty_milli, 0);
  EXPECT_EQ(o0.extra_price_cents, 10);
  const auto& o1 = ok->groups[0].options[1];
  EXPECT_EQ(o1.label, std::nullopt);
  EXPECT_EQ(o1.extra_qty_milli, 0);
  EXPECT_EQ(ok->prep_notes, std::nullopt);
}

ProductPageInput page(std::vector<RecipeSizeInput> sizes, std::vector<std::int64_t> prices) {
  return ProductPageInput{.name = "Taco",
                          .category_id = "c",
                          .sizes = std::move(sizes),
                          .prices_cents = std::move(prices)};
}

TEST(ProductPageRules, ErrorOrder) {
  auto long_name = page({size("")}, {100});
  long_name.name = std::string(70, 'n');
  auto everything = page({size("A"), size("a"), size("B")}, {-1, 100'000'001});
  everything.name = "";
  everything.sku = std::string(65, 's');
  everything.lines = {line("beef", {0, 0, 0})};
  expect_cases<ProductPageInput>(
      {
          {"one blank size and one price", page({size("")}, {100}), {}},
          {"two sizes, one blank",
           page({size("Chico"), size("")}, {1, 2}),
           {{"sizes.1.name", "required"}}},
          {"three sizes, two prices",
           page({size("a"), size("b"), size("c")}, {1, 2}),
           {{"pricesCents", "invalid"}}},
          {"prices at the bounds", page({size("a"), size("b")}, {0, 100'000'000}), {}},
          {"70-character name reported once", long_name, {{"name", "too_long"}}},
          {"no prices uses 0 for the product", page({size("")}, {}), {{"pricesCents", "invalid"}}},
          {"page, then product, then recipe",
           everything,
           {{"pricesCents", "invalid"},
            {"pricesCents.0", "out_of_range"},
            {"pricesCents.1", "out_of_range"},
            {"name", "required"},
            {"sku", "too_long"},
            {"sizes.1.name", "duplicate"},
            {"lines.0.qtys", "required"}}},
      },
      menu::validate_product_page);
}

TEST(ProductPageRules, Normalises) {
  auto p = page({size(" Chico "), size("Grande")}, {100, 150});
  p.name = " Taco ";
  p.sku = "  ";
  p.barcode = " 750 ";
  p.station_id = "grill";
  p.prep_notes = " Fold ";
  auto ok = menu::validate_product_page(p);
  ASSERT_TRUE(ok) << ::testing::PrintToString(errors_of(ok));
  EXPECT_EQ(ok->name, "Taco");
  EXPECT_EQ(ok->sku, std::nullopt);
  EXPECT_EQ(ok->barcode, "750");
  EXPECT_EQ(ok->station_id, "grill");
  EXPECT_EQ(ok->category_id, "c");
  EXPECT_EQ(ok->sizes[0].name, "Chico");
  EXPECT_EQ(ok->prices_cents, (std::vector<std::int64_t>{100, 150}));
  EXPECT_EQ(ok->prep_notes, "Fold");
}

}  // namespace
}  // namespace kelpo::core
