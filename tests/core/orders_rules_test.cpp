#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/orders/rules.hpp"
#include "core/payments/rules.hpp"
#include "core/shifts/rules.hpp"
#include "field_errors_util.hpp"

// Cases name only the members they set; GCC 12 warns about every member a designated
// initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelpo::core {
namespace {

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

std::vector<OrderLineInput> one_line() {
  return {OrderLineInput{.line = {.product_id = "p", .quantity = 1}}};
}

OrderInput order(OrderType type) { return OrderInput{.type = type, .lines = one_line()}; }

template <class F>
OrderInput order_with(OrderType type, F change) {
  auto o = order(type);
  change(o);
  return o;
}

TEST(OrderRules, OrderInputErrors) {
  using T = OrderType;
  expect_cases<OrderInput>(
      {
          {"takeout needs nothing more", order(T::Takeout), {}},
          {"dine-in without table or lines",
           OrderInput{.type = T::DineIn},
           {{"tableId", "required"}, {"lines", "required"}}},
          {"dine-in with table",
           order_with(T::DineIn, [](OrderInput& o) { o.table_id = "t1"; }),
           {}},
          {"delivery with blank address",
           order_with(T::Delivery, [](OrderInput& o) { o.customer.address = " \t "; }),
           {{"customer.address", "required"}}},
          {"delivery with 301-character address",
           order_with(T::Delivery,
                      [](OrderInput& o) { o.customer.address = std::string(301, 'a'); }),
           {{"customer.address", "too_long"}}},
          {"covers 0",
           order_with(T::Takeout, [](OrderInput& o) { o.covers = 0; }),
           {{"covers", "out_of_range"}}},
          {"covers 100",
           order_with(T::Takeout, [](OrderInput& o) { o.covers = 100; }),
           {{"covers", "out_of_range"}}},
          {"covers 1 and 99 pass",
           order_with(T::Takeout, [](OrderInput& o) { o.covers = 99; }),
           {}},
          {"extreme covers",
           order_with(T::Takeout, [](OrderInput& o) { o.covers = kMin; }),
           {{"covers", "out_of_range"}}},
          {"every step in order",
           OrderInput{.type = T::Delivery,
                      .covers = kMax,
                      .customer = {.name = std::string(81, 'n'),
                                   .phone = std::string(31, '5'),
                                   .address = std::nullopt},
                      .notes = std::string(301, 'x')},
           {{"customer.name", "too_long"},
            {"customer.phone", "too_long"},
            {"notes", "too_long"},
            {"covers", "out_of_range"},
            {"customer.address", "required"},
            {"lines", "required"}}},
      },
      orders::validate_order_input);
}

TEST(OrderRules, OrderInputNormalises) {
  auto ok = orders::validate_order_input(order_with(OrderType::Delivery, [](OrderInput& o) {
    o.customer = {.name = "  Ana ", .phone = "   ", .address = " Calle 5 "};
    o.notes = "\u3000no onion\u3000";
  }));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->customer.name, "Ana");
  EXPECT_EQ(ok->customer.phone, std::nullopt);
  EXPECT_EQ(ok->customer.address, "Calle 5");
  EXPECT_EQ(ok->notes, "no onion");
}

TEST(OrderRules, Void) {
  expect_cases<VoidInput>(
      {{"reason", {"Spilled", true}, {}},
       {"blank", {"  ", std::nullopt}, {{"reason", "required"}}},
       {"121 characters", {std::string(121, 'r'), false}, {{"reason", "too_long"}}}},
      orders::validate_void_input);
  EXPECT_EQ(orders::validate_void_input({" Spilled ", std::nullopt})->reason, "Spilled");
}

TEST(PaymentRules, PaymentErrors) {
  using Ids = std::vector<std::string>;
  expect_cases<PaymentInput>(
      {
          {"whole balance", {}, {}},
          {"amount zero passes", {.amount_cents = 0}, {}},
          {"amount and items",
           {.amount_cents = 500, .item_ids = Ids{"i1"}},
           {{"amountCents", "conflicts_with_items"}}},
          {"negative amount and items",
           {.amount_cents = -1, .item_ids = Ids{"i1"}},
           {{"amountCents", "conflicts_with_items"}, {"amountCents", "out_of_range"}}},
          {"a, b, a", {.item_ids = Ids{"a", "b", "a"}}, {{"itemIds", "duplicate"}}},
          {"a, a, a once", {.item_ids = Ids{"a", "a", "a"}}, {{"itemIds", "duplicate"}}},
          {"ids compare exactly", {.item_ids = Ids{"a", "A", "a "}}, {}},
          {"41-character reference",
           {.reference = std::string(41, 'r')},
           {{"reference", "too_long"}}},
          {"every step in order",
           {.amount_cents = kMax,
            .item_ids = Ids{"x", "x"},
            .tendered_cents = kMin,
            .tip_cents = 100'000'001,
            .reference = std::string(41, 'r')},
           {{"amountCents", "conflicts_with_items"},
            {"amountCents", "out_of_range"},
            {"tipCents", "out_of_range"},
            {"tenderedCents", "out_of_range"},
            {"itemIds", "duplicate"},
            {"reference", "too_long"}}},
          {"upper bounds pass",
           {.amount_cents = 100'000'000, .tendered_cents = 100'000'000, .tip_cents = 100'000'000},
           {}},
      },
      payments::validate_payment);
  auto blank = payments::validate_payment({.reference = "   "});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->reference, std::nullopt);
}

TEST(PaymentRules, AReferenceMayNotHoldAFullCardNumber) {
  const FieldErrors refused{{"reference", "invalid"}};
  expect_cases<PaymentInput>(
      {
          {"auth code", {.reference = "AUTH 123456"}, {}},
          {"last four", {.reference = "**** 4242"}, {}},
          {"twelve digits", {.reference = "123456789012"}, {}},
          {"thirteen digits", {.reference = "4222222222222"}, refused},
          {"sixteen digits", {.reference = "4111111111111111"}, refused},
          {"nineteen digits", {.reference = "6011000990139424123"}, refused},
          {"twenty digits", {.reference = "12345678901234567890"}, refused},
          {"grouped by spaces", {.reference = "4111 1111 1111 1111"}, refused},
          {"grouped by hyphens", {.reference = "card 4111-1111-1111-1111 ok"}, refused},
          {"two short runs", {.reference = "123456/7890123 456"}, {}},
          {"double space ends the run", {.reference = "411111  1111111"}, {}},
      },
      payments::validate_payment);
}

TEST(PaymentRules, Refund) {
  expect_cases<RefundInput>(
      {
          {"everything left", {std::nullopt, "Cold"}, {}},
          {"zero", {0, "Cold"}, {{"amountCents", "out_of_range"}}},
          {"above", {100'000'001, "Cold"}, {{"amountCents", "out_of_range"}}},
          {"bounds", {100'000'000, "Cold"}, {}},
          {"both", {kMin, ""}, {{"amountCents", "out_of_range"}, {"reason", "required"}}},
      },
      payments::validate_refund);
}

TEST(ShiftRules, OpenAndCashMovement) {
  EXPECT_EQ(shifts::validate_open_shift(0), 0);
  EXPECT_EQ(shifts::validate_open_shift(100'000'000), 100'000'000);
  EXPECT_EQ(errors_of(shifts::validate_open_shift(-1)),
            (FieldErrors{{"openingFloatCents", "out_of_range"}}));
  EXPECT_EQ(errors_of(shifts::validate_open_shift(100'000'001)),
            (FieldErrors{{"openingFloatCents", "out_of_range"}}));

  expect_cases<CashMovementInput>(
      {
          {"valid", {CashKind::Out, 2000, " Change "}, {}},
          {"zero", {CashKind::In, 0, "Float"}, {{"amountCents", "out_of_range"}}},
          {"both",
           {CashKind::In, kMax, " "},
           {{"amountCents", "out_of_range"}, {"reason", "required"}}},
      },
      shifts::validate_cash_movement);
}

TEST(ShiftRules, Close) {
  expect_cases<CloseShiftInput>(
      {
          {"valid", {15000, std::nullopt, {{"a", 0}, {"a", 5}}}, {}},
          {"one negative count reported once",
           {15000, std::nullopt, {{"a", 5000}, {"b", -1}, {"c", -2}}},
           {{"ingredientCounts", "out_of_range"}}},
          {"order",
           {-1, std::string(301, 'n'), {{"a", kMin}}},
           {{"countedCashCents", "out_of_range"},
            {"notes", "too_long"},
            {"ingredientCounts", "out_of_range"}}},
      },
      shifts::validate_close_shift);
  auto ok = shifts::validate_close_shift({0, "  ", {}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->notes, std::nullopt);
}

}  // namespace
}  // namespace kelpo::core
