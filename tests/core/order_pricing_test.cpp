#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/fault.hpp"
#include "core/orders/pricing.hpp"

using kelpo::core::Discount;
using kelpo::core::DiscountKind;
using kelpo::core::LinePricing;
using kelpo::core::PricingLine;
namespace money = kelpo::core::money;

namespace {

Discount percent(std::int64_t bp) { return Discount{DiscountKind::Percent, bp, ""}; }
Discount fixed(std::int64_t cents) { return Discount{DiscountKind::Fixed, cents, ""}; }

PricingLine taxed(std::int64_t subtotal, std::int64_t bp = 1600,
                  std::optional<Discount> own = std::nullopt) {
  return PricingLine{true, bp, std::move(own), subtotal};
}
PricingLine untaxed(std::int64_t subtotal, std::optional<Discount> own = std::nullopt) {
  return PricingLine{false, 0, std::move(own), subtotal};
}

}  // namespace

TEST(OrderPricing, ItemDiscountsApplyOnlyToTheirLine) {
  const std::vector<PricingLine> lines{
      taxed(1000, 1600, percent(1000)), taxed(333, 1600, percent(1500)),
      taxed(-200, 1600, percent(5000)), taxed(0, 1600, fixed(100)), taxed(500)};
  EXPECT_EQ(money::item_discounts(lines), (std::vector<std::int64_t>{100, 50, 0, 0, 0}));
}

TEST(OrderPricing, PricesLinesAfterBothDiscounts) {
  struct Case {
    const char* name;
    std::vector<PricingLine> lines;
    std::optional<Discount> order;
    bool inclusive;
    std::vector<LinePricing> want;
  };
  const Case cases[] = {
      {"no discounts, exclusive",
       {taxed(1000), untaxed(500)},
       std::nullopt,
       false,
       {{0, 160}, {0, 0}}},
      // Item discount 100 leaves 900; order 10 % of (900 + 1000) = 190 split 90 / 100.
      {"item then order discount",
       {taxed(1000, 1600, percent(1000)), taxed(1000)},
       percent(1000),
       false,
       {{190, 130}, {100, 144}}},
      // The untaxed line still carries its share of the order discount.
      {"untaxed line shares the order discount",
       {taxed(600), untaxed(400)},
       fixed(100),
       false,
       {{60, 86}, {40, 0}}},
      // Fixed discount beyond the order's worth is cut to it: every line fully discounted.
      {"fixed order discount larger than the order",
       {taxed(300), taxed(200)},
       fixed(10'000),
       false,
       {{300, 0}, {200, 0}}},
      {"100 percent order discount",
       {taxed(999), taxed(1)},
       percent(10000),
       true,
       {{999, 0}, {1, 0}}},
      // A negative line takes no share; its own tax is still reported.
      {"negative line takes no share",
       {taxed(1000), taxed(-100, 1600, percent(1000))},
       fixed(500),
       false,
       {{500, 80}, {0, -16}}},
      {"tax inclusive, no discount", {taxed(1160)}, std::nullopt, true, {{0, 160}}},
      {"tax inclusive, fixed order discount", {taxed(1160)}, fixed(160), true, {{160, 138}}},
      {"three equal lines share 100",
       {untaxed(300), untaxed(300), untaxed(300)},
       fixed(100),
       false,
       {{34, 0}, {33, 0}, {33, 0}}},
      {"empty order", {}, percent(5000), false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(money::price_order_lines(c.lines, c.order, c.inclusive), c.want) << c.name;
  }
}

TEST(OrderPricing, FinishLinesTaxesWhatRemains) {
  const std::vector<PricingLine> lines{taxed(1000), untaxed(1000)};
  const std::vector<std::int64_t> own{100, 0}, after{900, 1000}, shares{400, 500};
  EXPECT_EQ(money::finish_lines(lines, own, after, shares, false),
            (std::vector<LinePricing>{{500, 80}, {500, 0}}));
}

TEST(OrderPricing, AnOrderWorthMoreThan64BitsIsAFaultNotAWrap) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<PricingLine> lines{untaxed(kMax), untaxed(kMax)};
  EXPECT_EQ(money::price_order_lines(lines, std::nullopt, false),
            (std::vector<LinePricing>{{0, 0}, {0, 0}}));
  try {
    money::price_order_lines(lines, percent(1000), false);
    ADD_FAILURE() << "no fault";
  } catch (const kelpo::core::Fault& f) {
    EXPECT_STREQ(f.what(), "money amount out of range");
  }
}
