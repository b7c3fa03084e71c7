#include <gtest/gtest.h>

#include <string>

#include "core/menu/rules.hpp"
#include "field_errors_util.hpp"

// Cases name only the members they set; GCC 12 warns about every member a designated
// initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelpo::core::menu {
namespace {

using Clear = json::Patch<std::string>;
const Clear kNull = Clear::null();

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(MenuRules, CategoryInputErrors) {
  expect_cases<CategoryInput>(
      {
          {"valid, no colour", {"Drinks", std::nullopt}, {}},
          {"40 accented letters pass", {repeat("é", 40), std::nullopt}, {}},
          {"41 characters", {repeat("a", 41), std::nullopt}, {{"name", "too_long"}}},
          {"blank name", {" \t\u00a0", "#FFF"}, {{"name", "required"}, {"color", "invalid"}}},
          {"three digits", {"A", "#abc"}, {{"color", "invalid"}}},
          {"no number sign", {"A", "9ca3af0"}, {{"color", "invalid"}}},
          {"letter beyond f", {"A", "#9ca3ag"}, {{"color", "invalid"}}},
          {"eight characters", {"A", "#9ca3af0"}, {{"color", "invalid"}}},
      },
      validate_category_input);
}

TEST(MenuRules, CategoryInputNormalises) {
  auto absent = validate_category_input({"  Drinks ", std::nullopt});
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->name, "Drinks");
  EXPECT_EQ(absent->color, "#9ca3af");

  auto upper = validate_category_input({"Food", " #A1B2C3\t"});
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->color, "#a1b2c3");
}

TEST(MenuRules, CategoryPatch) {
  expect_cases<CategoryPatch>(
      {
          {"only sort", {.sort = 3}, {}},
          {"blank name", {.name = "  "}, {{"name", "required"}}},
          {"bad colour", {.color = "red"}, {{"color", "invalid"}}},
      },
      validate_category_patch);

  auto sort_only = validate_category_patch({.sort = 3, .station_id = kNull});
  ASSERT_TRUE(sort_only);
  EXPECT_FALSE(sort_only->name);
  EXPECT_FALSE(sort_only->color);
  EXPECT_EQ(sort_only->station_id, kNull);
}

TEST(MenuRules, TaxRates) {
  expect_cases<TaxRateNew>(
      {
          {"zero", {"Exempt", 0, false}, {}},
          {"ten thousand", {"All", 10000, true}, {}},
          {"above", {"IVA", 10001, false}, {{"rateBp", "out_of_range"}}},
          {"negative", {"IVA", -1, false}, {{"rateBp", "out_of_range"}}},
          {"extreme", {"", INT64_MIN, false}, {{"name", "required"}, {"rateBp", "out_of_range"}}},
      },
      validate_tax_rate_new);
  expect_cases<TaxRatePatch>(
      {
          {"empty patch", {}, {}},
          {"rate only", {.rate_bp = 10001}, {{"rateBp", "out_of_range"}}},
          {"both", {.name = "", .rate_bp = -1}, {{"name", "required"}, {"rateBp", "out_of_range"}}},
      },
      validate_tax_rate_patch);
}

TEST(MenuRules, ProductInputErrors) {
  auto product = [](std::string name, std::int64_t price) {
    return ProductInput{.category_id = "c", .name = std::move(name), .price_cents = price};
  };
  auto with = [&](auto change) {
    auto p = product("Taco", 100);
    change(p);
    return p;
  };
  expect_cases<ProductInput>(
      {
          {"zero price", product("Taco", 0), {}},
          {"largest price", product("Taco", 100'000'000), {}},
          {"one cent above", product("Taco", 100'000'001), {{"priceCents", "out_of_range"}}},
          {"old upper bound is refused now",
           product("Taco", 10'000'000'000),
           {{"priceCents", "out_of_range"}}},
          {"negative", product("Taco", -1), {{"priceCents", "out_of_range"}}},
          {"blank name and negative price, name first",
           product(" ", -5),
           {{"name", "required"}, {"priceCents", "out_of_range"}}},
          {"61 characters", product(repeat("x", 61), 1), {{"name", "too_long"}}},
          {"65-character barcode",
           with([](ProductInput& p) { p.barcode = repeat("1", 65); }),
           {{"barcode", "too_long"}}},
          {"301-character description",
           with([](ProductInput& p) { p.description = repeat("d", 301); }),
           {{"description", "too_long"}}},
          {"order of code checks",
           with([](ProductInput& p) {
             p.sku = repeat("s", 65);
             p.barcode = repeat("b", 65);
             p.description = repeat("d", 301);
           }),
           {{"sku", "too_long"}, {"barcode", "too_long"}, {"description", "too_long"}}},
      },
      validate_product_input);
}

TEST(MenuRules, ProductInputNormalises) {
  auto r = validate_product_input({.category_id = " c ",
                                   .name = " Taco ",
                                   .price_cents = 5,
                                   .tax_rate_id = kNull,
                                   .sku = "   ",
                                   .barcode = " 750 ",
                                   .description = std::nullopt});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Taco");
  EXPECT_EQ(r->category_id, " c ");  // ids pass untouched
  EXPECT_EQ(r->tax_rate_id, kNull);
  EXPECT_EQ(r->sku, std::nullopt);
  EXPECT_EQ(r->barcode, "750");
}

TEST(MenuRules, ProductPatch) {
  expect_cases<ProductPatch>(
      {
          {"empty", {}, {}},
          {"price above", {.price_cents = 100'000'001}, {{"priceCents", "out_of_range"}}},
          {"long sku and blank name",
           {.name = "", .sku = Clear{repeat("s", 65)}},
           {{"name", "required"}, {"sku", "too_long"}}},
      },
      validate_product_patch);

  auto r =
      validate_product_patch({.sku = Clear{" A1 "}, .barcode = kNull, .description = Clear{"  "}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sku, Clear{"A1"});
  EXPECT_EQ(r->barcode, kNull);      // null clears
  EXPECT_EQ(r->description, kNull);  // blank clears too
  EXPECT_EQ(r->name, std::nullopt);  // absent stays absent (kept)

  auto missing = validate_product_patch({.name = "Taco"});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->barcode.is_absent());
}

}  // namespace
}  // namespace kelpo::core::menu
