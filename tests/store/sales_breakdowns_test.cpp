#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/shifts/report.hpp"
#include "store/sales/sales.hpp"
#include "store/shifts/shifts.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store::testing {
namespace {

using Lines = std::vector<core::BreakdownLine>;

constexpr std::int64_t kFrom = 1'000'000;
constexpr std::int64_t kTo = 2'000'000;

// The lines of a period's or a shift's paid orders, by product and by category: a product
// renamed between two orders, two products of one name in two categories, and lines that must
// not count (voided, of an open or a voided order, of an order closed at the period's end in
// the next shift).
class SalesBreakdowns : public StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    exec(
        "INSERT INTO category (id, name, color, created_at) VALUES ('food', 'Food', '#000000', 1),"
        " ('drinks', 'Drinks', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) VALUES"
        " ('taco', 'food', 'Taco', 1000, 1, 1), ('soda', 'drinks', 'Soda', 500, 1, 1),"
        " ('special', 'food', 'Special', 700, 1, 1),"
        " ('special-drink', 'drinks', 'Special', 300, 1, 1)");
    exec(
        "INSERT INTO shift (id, number, opening_float_cents, opened_at, closed_at) VALUES"
        " ('sh1', 1, 0, ?1, ?2), ('sh2', 2, 0, ?2, NULL)",
        kFrom, kTo);
    // o1 and o2 count; o3 closed at the period's end, in the next shift; o4 open; o5 voided.
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, discount_cents, tax_cents,"
        " total_cents, created_at, updated_at, closed_at, shift_id) VALUES"
        " ('o1', '1', 'takeout', 'paid', 2500, 0, 250, 2750, ?1, ?1, ?1, 'sh1'),"
        " ('o2', '2', 'takeout', 'paid', 2000, 100, 190, 2090, ?1, ?1, ?1 + 5, 'sh1'),"
        " ('o3', '3', 'takeout', 'paid', 5000, 0, 0, 5000, ?1, ?1, ?2, 'sh2'),"
        " ('o4', '4', 'takeout', 'open', 9000, 0, 0, 9000, ?1, ?1, NULL, 'sh1'),"
        " ('o5', '5', 'takeout', 'voided', 8000, 0, 0, 8000, ?1, ?1, ?1 + 9, 'sh1')",
        kFrom, kTo);
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity,"
        " unit_price_cents, subtotal_cents, discount_cents, tax_cents, sort, voided_at) VALUES"
        " ('i1', 'o1', 'taco', 'Taco', 2, 1000, 2000, 0, 200, 0, NULL),"
        " ('i2', 'o1', 'soda', 'Soda', 1, 500, 500, 0, 50, 1, NULL),"
        " ('i3', 'o1', 'taco', 'Taco', 1, 1000, 1000, 0, 100, 2, ?1 + 1),"
        " ('i4', 'o2', 'taco', 'Taquito', 1, 1000, 1000, 100, 90, 0, NULL),"
        " ('i5', 'o2', 'special', 'Special', 1, 700, 700, 0, 70, 1, NULL),"
        " ('i6', 'o2', 'special-drink', 'Special', 1, 300, 300, 0, 30, 2, NULL),"
        " ('i8', 'o3', 'taco', 'Taco', 5, 1000, 5000, 0, 0, 0, NULL),"
        " ('i9', 'o4', 'taco', 'Taco', 9, 1000, 9000, 0, 0, 0, NULL),"
        " ('i10', 'o5', 'taco', 'Taco', 8, 1000, 8000, 0, 0, 0, NULL)",
        kFrom);
  }

  void location(bool tax_inclusive) {
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en-US', ?1, 1)",
        tax_inclusive);
  }

  core::ReportBody body_of(bool of_shift) {
    auto connection = store().acquire();
    EXPECT_TRUE(connection);
    if (of_shift) {
      auto report = shifts::report(*connection, "sh1", kTo);
      EXPECT_TRUE(report);
      return report ? report->body : core::ReportBody{};
    }
    auto report = sales::sales_report(*connection, kFrom, kTo);
    EXPECT_TRUE(report) << report.error().text();
    return report ? report->body : core::ReportBody{};
  }
};

TEST_F(SalesBreakdowns, LinesCountByTheNameSoldAndTheProductsCategory) {
  struct Case {
    const char* name;
    bool tax_inclusive;
    bool of_shift;
    std::int64_t net;
    Lines by_product;
    Lines by_category;
  };
  // Worked by hand: exclusive, a line's net is its subtotal less its discount; inclusive, less
  // its tax too (Taco 2000 - 200, Taquito 900 - 90, Special 700 - 70 + 300 - 30, ...).
  const Lines exclusive_products{
      {"Taco", 2, 2000}, {"Special", 2, 1000}, {"Taquito", 1, 900}, {"Soda", 1, 500}};
  const Lines exclusive_categories{{"Food", 4, 3600}, {"Drinks", 2, 800}};
  const Lines inclusive_products{
      {"Taco", 2, 1800}, {"Special", 2, 900}, {"Taquito", 1, 810}, {"Soda", 1, 450}};
  const Lines inclusive_categories{{"Food", 4, 3240}, {"Drinks", 2, 720}};
  const std::vector<Case> cases{
      {"a period, tax added", false, false, 4400, exclusive_products, exclusive_categories},
      {"a shift, tax added", false, true, 4400, exclusive_products, exclusive_categories},
      {"a period, tax included", true, false, 3960, inclusive_products, inclusive_categories},
      {"a shift, tax included", true, true, 3960, inclusive_products, inclusive_categories},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM location");
    location(c.tax_inclusive);
    const core::ReportBody body = body_of(c.of_shift);
    EXPECT_EQ(body.sales.orders, 2);
    EXPECT_EQ(body.sales.net_cents, c.net);
    EXPECT_EQ(body.by_product, c.by_product);
    EXPECT_EQ(body.by_category, c.by_category);
  }
}

}  // namespace
}  // namespace kelpo::store::testing
