#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/orders/cart_pricing.hpp"
#include "recipe_fixture.hpp"

using kelpo::core::CartLinePrice;
using kelpo::core::Change;
using kelpo::core::IngredientChange;
using kelpo::core::LineTaxRate;
using kelpo::core::OptionPick;
using kelpo::core::LineAmounts;
using kelpo::core::QuoteTotals;
namespace money = kelpo::core::money;
namespace recipe = kelpo::core::recipe;

using Prices = std::map<std::string, std::int64_t>;

TEST(CartExtras, ChargeEachAllowedExtraOnce) {
  struct Case {
    std::vector<IngredientChange> changes;
    std::int64_t want;
  };
  const Case cases[] = {
      {{}, 0},
      {{{"cheese", Change::Extra}, {"tomato", Change::Remove}}, 200},
      {{{"cheese", Change::Extra}, {"dough", Change::Extra}}, 500},
      {{{"tomato", Change::Extra}}, 0},    // the line allows no extra
      {{{"mushroom", Change::Extra}}, 0},  // not in the recipe
      {{{"cheese", Change::Remove}}, 0},
  };
  const auto r = kelpo::test::pizza();
  for (const Case& c : cases) EXPECT_EQ(recipe::extra_price_cents(r, c.changes), c.want);
}

TEST(CartChoiceGroups, FreePicksWaiveTheDearestNonNegativeDeltas) {
  struct Case {
    const char* name;
    std::vector<OptionPick> picks;
    Prices want;
  };
  const Case cases[] = {
      // Equal deltas of 300: t-a comes first by line id and goes free.
      {"300, 100, 300 with one free",
       {{"t-b"}, {"t-c"}, {"t-a"}, {"s1"}},
       {{"t-a", 0}, {"t-b", 100}, {"t-c", 300}, {"s1", 0}}},
      {"a negative delta inside the free count still lowers the price",
       {{"t-d"}, {"s2"}},
       {{"t-d", -50}, {"s2", 50}}},
      {"negative delta sorts last", {{"t-d"}, {"t-b"}}, {{"t-b", 0}, {"t-d", -50}}},
      {"extra is paid even on a free pick", {{"t-a", true}}, {{"t-a", 150}}},
      {"extra is paid on a charged pick", {{"t-c"}, {"t-a", true}}, {{"t-a", 150}, {"t-c", 300}}},
      {"no picks", {}, {}},
  };
  const auto r = kelpo::test::pizza();
  for (const Case& c : cases) EXPECT_EQ(recipe::price_choice_groups(r, c.picks), c.want) << c.name;
}

TEST(CartChoiceGroups, NegativeFreeCountFreesNothing) {
  auto r = kelpo::test::pizza();
  r.groups[1].free_count = -2;
  const std::vector<OptionPick> picks{{"t-b"}, {"t-a"}};
  const auto prices = recipe::price_choice_groups(r, picks);
  EXPECT_EQ(prices, (Prices{{"t-a", 300}, {"t-b", 100}}));
  EXPECT_EQ(recipe::options_price_cents(prices), 400);
}

TEST(CartLinePricing, UnitNeverBelowZeroAndTaxOnTheSubtotal) {
  struct Case {
    const char* name;
    std::optional<LineTaxRate> rate;
    std::int64_t base, options, extras, quantity;
    bool inclusive;
    CartLinePrice want;
  };
  const LineTaxRate iva{"iva", 1600};
  const Case cases[] = {
      {"options outweigh the base", iva, 100, -150, 0, 3, false, {0, 0, 0}},
      {"exclusive", iva, 1000, 200, 150, 2, false, {1350, 2700, 432}},
      {"inclusive", iva, 1160, 0, 0, 1, true, {1160, 1160, 160}},
      {"untaxed", std::nullopt, 500, 0, 0, 4, false, {500, 2000, 0}},
      // Per unit the tax would round to 0 three times; on the subtotal it is 1.
      {"tax once on the subtotal", iva, 3, 0, 0, 3, false, {3, 9, 1}},
      {"quantity 999",
       iva,
       100'000'000,
       0,
       0,
       999,
       false,
       {100'000'000, 99'900'000'000, 15'984'000'000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(money::price_cart_line(c.rate, c.base, c.options, c.extras, c.quantity, c.inclusive),
              c.want)
        << c.name;
  }
}

TEST(CartQuoteTotals, SumLinesAndTaxPerRate) {
  const std::vector<LineAmounts> lines{
      {"r1", 1000, 160}, {"r2", 500, 40}, {std::nullopt, 300, 0}, {"r1", 200, 32}};
  EXPECT_EQ(money::quote_totals(lines, false),
            (QuoteTotals{2000, 232, 2232, {{"r1", 192}, {"r2", 40}}}));
  EXPECT_EQ(money::quote_totals(lines, true),
            (QuoteTotals{2000, 232, 2000, {{"r1", 192}, {"r2", 40}}}));
  EXPECT_EQ(money::quote_totals({}, false), (QuoteTotals{}));
}
