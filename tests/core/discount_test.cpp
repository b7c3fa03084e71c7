#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/orders/discount.hpp"
#include "core/orders/discount_input.hpp"

using kelpo::core::Discount;
using kelpo::core::DiscountInput;
using kelpo::core::DiscountKind;
using kelpo::core::FieldError;
using kelpo::core::FieldErrors;
namespace discount = kelpo::core::discount;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Discount percent(std::int64_t bp) { return Discount{DiscountKind::Percent, bp, "r"}; }
Discount fixed(std::int64_t cents) { return Discount{DiscountKind::Fixed, cents, "r"}; }

}  // namespace

TEST(DiscountAmount, RoundsAndClampsToTheBase) {
  struct Case {
    Discount d;
    std::int64_t base, want;
  };
  const Case cases[] = {
      {percent(1500), 333, 50},      // 49.95 rounds half away from zero
      {percent(1000), 1005, 101},    // 100.5 -> 101
      {percent(10000), 1234, 1234},  // 100 %
      {percent(1000), 0, 0},         // nothing to discount
      {percent(1000), -500, 0},      // negative base never gives a negative discount
      {fixed(500), 300, 300},        // capped at the base
      {fixed(200), 300, 200},       {fixed(500), 0, 0},
      {fixed(500), -100, 0},        {fixed(-50), 300, 0},  // a negative value gives 0
      {fixed(kMax), kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discount::amount(c.d, c.base), c.want)
        << discount::kind_text(c.d.kind) << " " << c.d.value << " on " << c.base;
  }
}

TEST(DiscountAllocate, SplitsByLargestRemainder) {
  struct Case {
    std::int64_t amount;
    std::vector<std::int64_t> values, want;
  };
  const Case cases[] = {
      {100, {300, 300, 300}, {34, 33, 33}},  // equal remainders: earlier line first
      {7, {5, 3, 0, -4}, {4, 3, 0, 0}},      // remainders 3, 5: the second line wins
      {10, {5, 3, 0, -4}, {5, 3, 0, 0}},     // cut to what the lines are worth
      {2, {1, 1, 1}, {1, 1, 0}},
      {5, {1, 100}, {0, 5}},  // 5/101 and 500/101: remainders 5 and 96
      {1, {1, 2}, {0, 1}},    // remainders 1 and 2 (thirds)
      {0, {100, 200}, {0, 0}},
      {-5, {100, 200}, {0, 0}},
      {50, {0, -10}, {0, 0}},  // nothing worth discounting
      {50, {}, {}},
      {kMax, {kMax, kMax}, {kMax / 2 + 1, kMax / 2}},  // totals beyond 64 bits stay exact
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discount::allocate(c.amount, c.values), c.want) << "amount " << c.amount;
  }
}

TEST(DiscountAllocate, SharesSumToTheSplitAndStayWithinEachLine) {
  const std::vector<std::int64_t> values{999, 1, 0, 333, 334, -7, 12, 12, 12};
  std::int64_t worth = 0;
  for (const auto v : values) worth += v > 0 ? v : 0;
  for (std::int64_t amount = 0; amount <= worth + 5; ++amount) {
    const auto shares = discount::allocate(amount, values);
    ASSERT_EQ(shares.size(), values.size());
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_GE(shares[i], 0);
      EXPECT_LE(shares[i], values[i] > 0 ? values[i] : 0) << "amount " << amount << " line " << i;
      sum += shares[i];
    }
    EXPECT_EQ(sum, amount < worth ? amount : worth) << "amount " << amount;
  }
}

TEST(DiscountColumns, ReadOnlyKnownKindsWithAValue) {
  EXPECT_EQ(discount::from_columns("percent", 1000, "happy hour"),
            (Discount{DiscountKind::Percent, 1000, "happy hour"}));
  EXPECT_EQ(discount::from_columns("fixed", 250, std::nullopt),
            (Discount{DiscountKind::Fixed, 250, ""}));
  EXPECT_EQ(discount::from_columns("Percent", 1000, "x"), std::nullopt);
  EXPECT_EQ(discount::from_columns("bogus", 1000, "x"), std::nullopt);
  EXPECT_EQ(discount::from_columns(std::nullopt, 1000, "x"), std::nullopt);
  EXPECT_EQ(discount::from_columns("fixed", std::nullopt, "x"), std::nullopt);
  EXPECT_EQ(discount::parse_kind("fixed"), DiscountKind::Fixed);
  EXPECT_EQ(discount::kind_text(DiscountKind::Percent), "percent");
}

TEST(DiscountValidateInput, ChecksValueThenReason) {
  struct Case {
    DiscountKind kind;
    std::int64_t value;
    std::string reason;
    FieldErrors want;
  };
  const FieldError value_range{"value", "out_of_range"};
  const FieldError reason_required{"reason", "required"};
  const FieldError reason_long{"reason", "too_long"};
  const Case cases[] = {
      {DiscountKind::Percent, 0, "", {}},  // a removal needs no reason
      {DiscountKind::Fixed, 0, "   ", {}},
      {DiscountKind::Percent, 1, "", {reason_required}},
      {DiscountKind::Percent, 10000, "manager", {}},
      {DiscountKind::Percent, 10001, "", {value_range, reason_required}},
      {DiscountKind::Percent, 10001, "ok", {value_range}},
      {DiscountKind::Fixed, 100'000'000, "ok", {}},
      {DiscountKind::Fixed, 100'000'001, "ok", {value_range}},
      {DiscountKind::Fixed, -1, "", {value_range, reason_required}},
      {DiscountKind::Fixed, kMin, "ok", {value_range}},
      {DiscountKind::Percent, kMax, "ok", {value_range}},
      {DiscountKind::Fixed, 5, std::string(120, 'x'), {}},
      {DiscountKind::Fixed, 5, std::string(121, 'x'), {reason_long}},
  };
  for (const Case& c : cases) {
    const auto got =
        discount::validate_input(DiscountInput{std::nullopt, c.kind, c.value, c.reason});
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << c.value << " '" << c.reason << "'";
    } else {
      ASSERT_FALSE(got.has_value()) << c.value << " '" << c.reason << "'";
      EXPECT_EQ(got.error(), c.want) << c.value << " '" << c.reason << "'";
    }
  }
}

TEST(DiscountValidateInput, TrimsTheReasonAndKeepsTheRest) {
  const auto set = discount::validate_input(
      DiscountInput{"item-1", DiscountKind::Fixed, 300, " \u00a0birthday\u3000"});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->reason, "birthday");
  EXPECT_EQ(set->item_id, "item-1");
  EXPECT_EQ(set->value, 300);

  const auto removal =
      discount::validate_input(DiscountInput{std::nullopt, DiscountKind::Percent, 0, "  gone "});
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->reason, "gone");
}
