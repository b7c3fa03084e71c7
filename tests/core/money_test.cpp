#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/fault.hpp"
#include "core/money.hpp"

namespace money = kelpo::core::money;
namespace currency = kelpo::core::currency;
using kelpo::core::Fault;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

void expect_out_of_range(auto&& call) {
  try {
    call();
    ADD_FAILURE() << "no fault";
  } catch (const Fault& f) {
    EXPECT_STREQ(f.what(), "money amount out of range");
  }
}

}  // namespace

TEST(MoneyDivRound, RoundsHalvesAwayFromZero) {
  struct Case {
    std::int64_t n, d, want;
  };
  for (const Case c : {Case{25, 10, 3},
                       {-25, 10, -3},
                       {24, 10, 2},
                       {-24, 10, -2},
                       {5, 2, 3},
                       {-5, 2, -3},
                       {15, 10, 2},
                       {-15, 10, -2},
                       {14, 10, 1},
                       {-14, 10, -1},
                       {0, 7, 0},
                       {1, 3, 0},
                       {2, 3, 1},
                       {-2, 3, -1},
                       {kMax, 1, kMax},
                       {kMin, 1, kMin}}) {
    EXPECT_EQ(money::div_round(c.n, c.d), c.want) << c.n << "/" << c.d;
  }
}

TEST(MoneyDivRound, FaultsOutsideInt64) {
  const money::int128 just_over = money::int128{kMax} + 1;
  expect_out_of_range([&] { money::div_round(just_over, 1); });
  expect_out_of_range([&] { money::div_round(money::int128{kMin} - 1, 1); });
  expect_out_of_range([&] { money::div_round(money::int128{kMax} * 4, 3); });
  expect_out_of_range([&] { money::div_round(1, 0); });
  // A numerator beyond int64 whose quotient fits is fine: only the result is narrowed.
  EXPECT_EQ(money::div_round(just_over * 2, 4), money::int128{kMax} / 2 + 1);
}

TEST(MoneyTax, ExclusiveAndInclusiveTable) {
  struct Case {
    std::int64_t amount, rate;
    bool inclusive;
    std::int64_t tax, net;
  };
  for (const Case c : {
           Case{1000, 1600, false, 160, 1000},
           {999, 1600, false, 160, 999},
           {3, 1600, false, 0, 3},
           {1, 5000, false, 1, 1},
           {-1000, 1600, false, -160, -1000},
           {1160, 1600, true, 160, 1000},
           {1000, 1600, true, 138, 862},
           {100, 800, true, 7, 93},
           {-1160, 1600, true, -160, -1000},
           {-1000, 1600, true, -138, -862},
           {1000, 0, true, 0, 1000},
           {1000, 0, false, 0, 1000},
           {0, 1600, true, 0, 0},
           {1000, 10000, true, 500, 500},
           // Half-cent fractions: 14 at 12 % holds 12.5 net and 1.5 tax, 1001 at 100 % holds
           // 500.5 of each. The net rounds up and the tax is the rest; rounding both would
           // make 15 and 1002.
           {14, 1200, true, 1, 13},
           {-14, 1200, true, -1, -13},
           {1001, 10000, true, 500, 501},
           {-1001, 10000, true, -500, -501},
       }) {
    SCOPED_TRACE(testing::Message() << c.amount << " @ " << c.rate << (c.inclusive ? " incl" : ""));
    EXPECT_EQ(money::tax_of(c.amount, c.rate, c.inclusive), c.tax);
    EXPECT_EQ(money::net_of_tax(c.amount, c.rate, c.inclusive), c.net);
  }
}

TEST(MoneyTax, InclusiveNetAndTaxAddUpToTheAmount) {
  // Every amount up to 20.00 at rates with and without exact half-cent splits.
  for (std::int64_t rate : {0, 1, 800, 1200, 1600, 2500, 10000}) {
    for (std::int64_t amount = -2000; amount <= 2000; ++amount) {
      ASSERT_EQ(money::net_of_tax(amount, rate, true) + money::tax_of(amount, rate, true), amount)
          << amount << " @ " << rate;
    }
  }
}

TEST(MoneyTax, NegativeAmountsMirrorPositive) {
  for (std::int64_t amount : {1, 7, 999, 1005, 123456789}) {
    for (std::int64_t rate : {0, 1, 800, 1600, 5000, 10000}) {
      for (bool inclusive : {false, true}) {
        EXPECT_EQ(money::tax_of(-amount, rate, inclusive), -money::tax_of(amount, rate, inclusive));
        EXPECT_EQ(money::net_of_tax(-amount, rate, inclusive),
                  -money::net_of_tax(amount, rate, inclusive));
      }
    }
  }
}

TEST(MoneyTax, ExtremeAmountsStayExact) {
  // 128-bit products: no overflow for the largest amount at the largest rate.
  EXPECT_EQ(money::net_of_tax(kMax, 10000, true), kMax / 2 + 1);
  EXPECT_EQ(money::tax_of(kMax, 10000, true), kMax / 2);
  EXPECT_EQ(money::tax_of(kMax, 10000, false), kMax);
  expect_out_of_range([] { money::tax_of(kMax, 10001, false); });
}

TEST(MoneyRatio, BasisPoints) {
  struct Case {
    std::int64_t a, b;
    std::optional<std::int64_t> want;
  };
  for (const Case& c : {Case{320, 1000, 3200},
                        {1, 3, 3333},
                        {2, 3, 6667},
                        {-2, 3, -6667},
                        {0, 5, 0},
                        {5, 0, std::nullopt},
                        {5, -1, std::nullopt}}) {
    EXPECT_EQ(money::ratio_bp(c.a, c.b), c.want) << c.a << "/" << c.b;
  }
}

TEST(MoneyMilliCost, RoundsNanocentsToCents) {
  EXPECT_EQ(money::milli_cost_cents(250'000, 500'000), 125);
  EXPECT_EQ(money::milli_cost_cents(1, 500'000'000), 1);
  EXPECT_EQ(money::milli_cost_cents(-1, 500'000'000), -1);
  EXPECT_EQ(money::milli_cost_cents(1, 499'999'999), 0);
  EXPECT_EQ(money::milli_cost_cents(0, kMax), 0);
  expect_out_of_range([] { money::milli_cost_cents(kMax, kMax); });
}

TEST(Currency, LookupIsExactAndCaseSensitive) {
  struct Case {
    std::string_view code;
    std::optional<int> digits;
  };
  for (const Case& c : {Case{"MXN", 2},
                        {"USD", 2},
                        {"CAD", 2},
                        {"EUR", 2},
                        {"GTQ", 2},
                        {"COP", 2},
                        {"PEN", 2},
                        {"ARS", 2},
                        {"CLP", 0},
                        {"mxn", std::nullopt},
                        {"USD ", std::nullopt},
                        {"US", std::nullopt},
                        {"", std::nullopt},
                        {"JPY", std::nullopt},
                        {std::string_view("US\0", 3), std::nullopt}}) {
    EXPECT_EQ(currency::lookup(c.code), c.digits) << c.code;
  }
}
