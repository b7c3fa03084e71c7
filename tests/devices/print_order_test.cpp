#include <gtest/gtest.h>

#include "core/orders/order_records.hpp"
#include "devices/order.hpp"

namespace kelpo::devices {
namespace {

TEST(PrintOrder, TakesWhatTheDocumentsShowFromTheLoadedOrder) {
  core::Order order;
  order.number = "12";
  order.type = core::OrderType::DineIn;
  order.status = core::OrderStatus::Paid;
  order.table_name = "5";
  order.customer.name = "Ana";
  order.balance_cents = 0;
  order.closed_at = 99;
  order.taxes = {core::TaxLine{"t", "IVA", 1600, 160}};
  order.payments = {core::Payment{.method = core::Method::Card,
                                  .amount_cents = 1160,
                                  .tip_cents = 100,
                                  .refunded_cents = 50},
                    core::Payment{.method = core::Method::Cash,
                                  .amount_cents = 10,
                                  .tendered_cents = 20,
                                  .change_cents = 10}};
  core::OrderItem taco{.id = "i1", .name = "Taco", .quantity = 2, .subtotal_cents = 1000};
  taco.modifiers = {{"s", "Grande", 0}, {"o", "Salsa verde", 50}};
  taco.ingredients = {{"onion", "Cebolla", core::Change::Remove, 0},
                      {"cheese", "Queso", core::Change::Extra, 200}};
  taco.voided_at = 7;
  order.items = {taco};

  const PrintOrder printed = to_print_order(order);
  EXPECT_EQ(printed.number, "12");
  EXPECT_EQ(printed.type, "dine_in");
  EXPECT_EQ(printed.status, "paid");
  EXPECT_EQ(printed.table_name, "5");
  EXPECT_EQ(printed.customer_name, "Ana");
  EXPECT_EQ(printed.closed_at, 99);
  ASSERT_EQ(printed.taxes.size(), 1u);
  EXPECT_EQ(printed.taxes[0].tax_cents, 160);
  ASSERT_EQ(printed.payments.size(), 2u);
  EXPECT_FALSE(printed.payments[0].cash);
  EXPECT_EQ(printed.payments[0].tip_cents, 100);
  EXPECT_EQ(printed.payments[0].refunded_cents, 50);
  EXPECT_TRUE(printed.payments[1].cash);
  EXPECT_EQ(printed.payments[1].change_cents, 10);
  ASSERT_EQ(printed.items.size(), 1u);
  const PrintItem& item = printed.items[0];
  EXPECT_EQ(item.modifiers, (std::vector<std::string>{"Grande", "Salsa verde"}));
  ASSERT_EQ(item.changes.size(), 2u);
  EXPECT_EQ(item.changes[0].ingredient_name, "Cebolla");
  EXPECT_TRUE(item.changes[0].removed);
  EXPECT_EQ(item.changes[1].ingredient_name, "Queso");
  EXPECT_FALSE(item.changes[1].removed);
  EXPECT_EQ(item.voided_at, 7);  // kept: the receipt builder leaves voided lines out
}

}  // namespace
}  // namespace kelpo::devices
