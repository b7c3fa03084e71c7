#include <gtest/gtest.h>

#include <string>

#include "core/kitchen/input.hpp"
#include "core/online/records.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/discount_records.hpp"
#include "core/orders/guest_records.hpp"
#include "core/orders/records.hpp"
#include "core/payments/records.hpp"
#include "core/shifts/records.hpp"
#include "record_rows.hpp"

// Expected records name only the members that matter; the rest keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Reading the order, cart, payment, shift, kitchen and online-order bodies in both forms.
namespace kelpo::core::testing {
namespace {

const std::string kStruct = "invalid type: null, expected struct ";

CartLine line(std::string product, std::int64_t quantity) {
  return CartLine{.product_id = std::move(product), .quantity = quantity};
}

TEST(OrderRecords, CartLinesAndQuotes) {
  CartLine full = line("p", 2);
  full.size_id = "s";
  full.options = std::vector<OptionPick>{{"o1", true}, {"o2", false}};
  full.ingredients = {{"i1", Change::Remove}, {"i2", Change::Extra}};
  full.notes = "no salt";
  CartLine no_picks = line("p", 1);
  no_picks.options = std::vector<OptionPick>{};

  run_rows({
      reads<QuoteInput>(R"({"lines":[]})", {}),
      reads<QuoteInput>(R"([[]])", {}),
      reads<QuoteInput>(
          R"({"lines":[{"productId":"p","quantity":2,"sizeId":"s","options":[{"lineId":"o1","extra":true},["o2"]],"ingredients":[{"ingredientId":"i1","change":"remove"},["i2","extra"]],"notes":"no salt","Lines":1}]})",
          {{full}}),
      reads<QuoteInput>(
          R"({"lines":[["p",2,"s",[["o1",true],["o2"]],[["i1","remove"],["i2",{"extra":null}]],"no salt"]]})",
          {{full}}),
      // options: absent and null give none; an empty list is the complete (empty) set.
      reads<QuoteInput>(R"({"lines":[["p",1]]})", {{line("p", 1)}}),
      reads<QuoteInput>(R"({"lines":[{"productId":"p","quantity":1,"options":null}]})",
                        {{line("p", 1)}}),
      reads<QuoteInput>(R"({"lines":[["p",1,null,[]]]})", {{no_picks}}),
      reads<QuoteInput>(R"({"lines":[{"productId":"p","quantity":-3}]})", {{line("p", -3)}}),
      fails<QuoteInput>("{}", 422, "", "missing field `lines`"),
      fails<QuoteInput>(R"({"lines":null})", 422, "lines",
                        "invalid type: null, expected a sequence"),
      fails<QuoteInput>(R"({"lines":[],"lines":[]})", 422, "", "duplicate field `lines`"),
      fails<QuoteInput>(R"([[],[]])", 400, "", "trailing characters"),
      fails<QuoteInput>(R"({"lines":[["p"]]})", 422, "lines[0]",
                        "invalid length 1, expected struct CartLine with 6 elements"),
      fails<QuoteInput>(R"({"lines":[["p",1,null,null,null]]})", 422, "lines[0][4]",
                        "invalid type: null, expected a sequence"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":1,"ingredients":null}]})", 422,
                        "lines[0].ingredients", "invalid type: null, expected a sequence"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":"2"}]})", 422, "lines[0].quantity",
                        "invalid type: string \"2\", expected i64"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":2.0}]})", 422, "lines[0].quantity",
                        "invalid type: floating point `2.0`, expected i64"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":1e2}]})", 422, "lines[0].quantity",
                        "invalid type: floating point `100.0`, expected i64"),
      fails<QuoteInput>(
          R"({"lines":[["p",1],["p",1,null,[{"lineId":"a"},{"lineId":"b"},{"lineId":3}]]]})", 422,
          "lines[1][3][2].lineId", "invalid type: integer `3`, expected a string"),
      fails<QuoteInput>(
          R"({"lines":[["p",1],{"productId":"p","quantity":1,"options":[["a"],["b"],{}]}]})", 422,
          "lines[1].options[2]", "missing field `lineId`"),
      fails<QuoteInput>(
          R"({"lines":[{"productId":"p","quantity":1,"options":[{"lineId":"a","extra":null}]}]})",
          422, "lines[0].options[0].extra", "invalid type: null, expected a boolean"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":1,"ingredients":[{}]}]})", 422,
                        "lines[0].ingredients[0]", "missing field `ingredientId`"),
      fails<QuoteInput>(R"({"lines":[{"productId":"p","quantity":1,"ingredients":[["i"]]}]})", 422,
                        "lines[0].ingredients[0]",
                        "invalid length 1, expected struct IngredientChange with 2 elements"),
      fails<QuoteInput>(
          R"({"lines":[{"productId":"p","quantity":1,"ingredients":[["i","Extra"]]}]})", 422,
          "lines[0].ingredients[0][1]", "unknown variant `Extra`, expected `remove` or `extra`"),
  });
}

TEST(OrderRecords, OrdersLinesCustomersAndMerges) {
  OrderLineInput kept{line("p", 1), "item-1"};
  OrderInput dine_in{.type = OrderType::DineIn,
                     .table_id = "t1",
                     .covers = 4,
                     .customer = {.name = "Ana"},
                     .notes = "window",
                     .lines = {kept}};
  OrderInput empty_takeout{.type = OrderType::Takeout};
  CartLine changed = line("p", 1);
  changed.ingredients = {{"i", Change::Extra}, {"j", Change::Remove}};

  run_rows({
      reads<OrderInput>(
          R"({"type":"dine_in","tableId":"t1","covers":4,"customer":{"name":"Ana"},"notes":"window","lines":[{"itemId":"item-1","productId":"p","quantity":1,"price":5}]})",
          dine_in),
      reads<OrderInput>(
          R"(["dine_in","t1",4,["Ana",null,null],"window",[{"productId":"p","quantity":1,"itemId":"item-1"}]])",
          dine_in),
      reads<OrderInput>(R"({"type":"takeout","lines":[]})", empty_takeout),
      reads<OrderInput>(R"({"type":"takeout","customer":{},"lines":[]})", empty_takeout),
      reads<OrderInput>(R"(["takeout",null,null,{},null,[]])", empty_takeout),
      reads<OrderInput>(R"({"type":{"takeout":null},"lines":[]})", empty_takeout),
      // An order line's ingredient changes are read after the line closes.
      reads<OrderInput>(
          R"({"type":"takeout","lines":[{"productId":"p","quantity":1,"ingredients":[["i",{"extra":{}}],{"ingredientId":"j","change":"remove"}]}]})",
          {.type = OrderType::Takeout, .lines = {{changed, std::nullopt}}}),
      fails<OrderInput>("{}", 422, "", "missing field `type`"),
      fails<OrderInput>(R"({"type":"takeout"})", 422, "", "missing field `lines`"),
      fails<OrderInput>(
          R"({"type":"Dine_In","lines":[]})", 422, "type",
          "unknown variant `Dine_In`, expected one of `dine_in`, `takeout`, `delivery`"),
      fails<OrderInput>(R"({"type":0,"lines":[]})", 400, "type", "expected value"),
      fails<OrderInput>(R"({"type":null,"lines":[]})", 400, "type", "expected value"),
      fails<OrderInput>(R"({"type":"takeout","customer":null,"lines":[]})", 422, "customer",
                        kStruct + "Customer"),
      fails<OrderInput>(R"({"type":"takeout","covers":2.5,"lines":[]})", 422, "covers",
                        "invalid type: floating point `2.5`, expected i64"),
      fails<OrderInput>(R"(["takeout",null,null])", 422, "",
                        "invalid length 4, expected struct OrderInput with 6 elements"),
      fails<OrderInput>(R"(["takeout",null,null,{},null])", 422, "",
                        "invalid length 5, expected struct OrderInput with 6 elements"),
      fails<OrderInput>(R"({"type":"takeout","customer":[null,null],"lines":[]})", 422, "customer",
                        "invalid length 2, expected struct Customer with 3 elements"),
      // Order lines: object form only; their own failures carry the line's path.
      fails<OrderInput>(R"({"type":"takeout","lines":[["p",1]]})", 422, "lines[0]",
                        "invalid type: sequence, expected struct OrderLineInput"),
      fails<OrderInput>(
          R"({"type":"takeout","lines":[{"productId":"p","productId":"q","quantity":1}]})", 422,
          "lines[0]", "duplicate field `productId`"),
      fails<OrderInput>(
          R"({"type":"takeout","lines":[{"itemId":"a","itemId":"b","productId":"p","quantity":1}]})",
          422, "lines[0]", "duplicate field `itemId`"),
      fails<OrderInput>(R"({"type":"takeout","lines":[{"productId":"p","quantity":"1"}]})", 422,
                        "lines[0].quantity", "invalid type: string \"1\", expected i64"),
      fails<OrderInput>(R"({"type":"takeout","lines":[{"itemId":"a"}]})", 422, "lines[0]",
                        "missing field `productId`"),
      fails<OrderInput>(
          R"({"type":"takeout","lines":[{"productId":"p","quantity":1,"ingredients":[["i","extra",3]]}]})",
          422, "lines[0].ingredients[0]", "invalid length 3, expected 2 elements in sequence"),
      fails<OrderInput>(
          R"({"type":"takeout","lines":[{"productId":"p","quantity":1,"ingredients":[["i",{"extra":null,"remove":null}]]}]})",
          422, "lines[0].ingredients[0][1]", "invalid value: map, expected map with a single key"),
      fails<OrderInput>(
          R"({"type":"takeout","lines":[{"productId":"p","quantity":1,"ingredients":[["i",5]]}]})",
          422, "lines[0].ingredients[0][1]", "invalid type: integer `5`, expected string or map"),
      reads<MergeInput>(R"({"fromOrderId":"o2"})", {"o2"}),
      reads<MergeInput>(R"(["o2"])", {"o2"}),
      fails<MergeInput>(R"({"fromOrderId":null})", 422, "fromOrderId",
                        "invalid type: null, expected a string"),
      fails<MergeInput>("[]", 422, "",
                        "invalid length 0, expected struct MergeInput with 1 element"),
  });
}

TEST(OrderRecords, PaymentsRefundsVoidsAndDiscounts) {
  const PaymentInput card{.method = Method::Card};
  const PaymentInput cash{.method = Method::Cash};
  const std::string payment = "struct PaymentInput with 7 elements";
  run_rows({
      reads<PaymentInput>(R"({"method":"card"})", card),
      reads<PaymentInput>(R"({"method":{"card":null}})", card),
      reads<PaymentInput>(
          R"({"method":"cash","amountCents":null,"tenderedCents":null,"reference":null,"note":"x"})",
          cash),
      reads<PaymentInput>(R"(["cash",null,[],null,0,null])", cash),
      reads<PaymentInput>(R"(["card",500,["i1","i2"],1000,50,"4242",true])",
                          {Method::Card, 500, {"i1", "i2"}, 1000, 50, "4242", true}),
      fails<PaymentInput>(R"({"amountCents":500})", 422, "", "missing field `method`"),
      fails<PaymentInput>(R"({"method":"cash","tipCents":null})", 422, "tipCents",
                          "invalid type: null, expected i64"),
      fails<PaymentInput>(R"({"method":"cash","itemIds":null})", 422, "itemIds",
                          "invalid type: null, expected a sequence"),
      fails<PaymentInput>(R"({"method":"cash","confirmLowStock":null})", 422, "confirmLowStock",
                          "invalid type: null, expected a boolean"),
      fails<PaymentInput>(R"({"method":"cash","amountCents":12.5})", 422, "amountCents",
                          "invalid type: floating point `12.5`, expected i64"),
      fails<PaymentInput>(R"({"method":"cash","method":"card"})", 422, "",
                          "duplicate field `method`"),
      fails<PaymentInput>(R"({"method":{"card":1}})", 422, "method",
                          "invalid type: integer `1`, expected unit"),
      fails<PaymentInput>(R"({"method":{"card":null,"cash":null}})", 400, "method",
                          "expected value"),
      fails<PaymentInput>(R"({"method":{}})", 400, "method", "expected value"),
      fails<PaymentInput>(R"(["cash"])", 422, "", "invalid length 1, expected " + payment),
      fails<PaymentInput>(R"(["cash",null])", 422, "", "invalid length 3, expected " + payment),
      fails<PaymentInput>(R"(["cash",null,[],null])", 422, "",
                          "invalid length 5, expected " + payment),
      reads<RefundInput>(R"({"reason":"cold"})", {std::nullopt, "cold"}),
      reads<RefundInput>(R"([250,"cold"])", {250, "cold"}),
      fails<RefundInput>(R"({"amountCents":1})", 422, "", "missing field `reason`"),
      fails<RefundInput>(R"([null])", 422, "",
                         "invalid length 1, expected struct RefundInput with 2 elements"),
      reads<VoidInput>(R"({"reason":"spilled","wasMade":null})", {"spilled", std::nullopt}),
      reads<VoidInput>(R"(["spilled",true])", {"spilled", true}),
      fails<VoidInput>(R"(["spilled"])", 422, "",
                       "invalid length 1, expected struct VoidInput with 2 elements"),
      reads<DiscountInput>(R"({"kind":"percent","value":0})", {}),
      reads<DiscountInput>(R"(["it","fixed",250])", {"it", DiscountKind::Fixed, 250, ""}),
      reads<DiscountInput>(R"([null,"percent",1000,"birthday"])",
                           {std::nullopt, DiscountKind::Percent, 1000, "birthday"}),
      fails<DiscountInput>(R"({"value":1000})", 422, "", "missing field `kind`"),
      fails<DiscountInput>(R"({"kind":"fixed"})", 422, "", "missing field `value`"),
      fails<DiscountInput>(R"({"kind":"fixed","value":1,"reason":null})", 422, "reason",
                           "invalid type: null, expected a string"),
      fails<DiscountInput>(R"([null,"fixed"])", 422, "",
                           "invalid length 2, expected struct DiscountInput with 4 elements"),
  });
}

TEST(OrderRecords, ShiftsKitchenAndOnlineOrders) {
  const CloseShiftInput plain_close{.counted_cash_cents = 15000};
  run_rows({
      reads<OpenShiftInput>(R"({"openingFloatCents":0})", {0}),
      reads<OpenShiftInput>("[-5]", {-5}),
      fails<OpenShiftInput>("{}", 422, "", "missing field `openingFloatCents`"),
      fails<OpenShiftInput>(R"({"openingFloatCents":"100"})", 422, "openingFloatCents",
                            "invalid type: string \"100\", expected i64"),
      reads<CloseShiftInput>(R"({"countedCashCents":15000})", plain_close),
      reads<CloseShiftInput>(R"({"countedCashCents":15000,"notes":null})", plain_close),
      reads<CloseShiftInput>("[15000,null]", plain_close),
      reads<CloseShiftInput>(R"([15000,"ok",[{"ingredientId":"i","countedMilli":500},["j",0]]])",
                             {15000, "ok", {{"i", 500}, {"j", 0}}}),
      fails<CloseShiftInput>(R"({"countedCashCents":1,"ingredientCounts":null})", 422,
                             "ingredientCounts", "invalid type: null, expected a sequence"),
      fails<CloseShiftInput>(R"({"countedCashCents":1,"ingredientCounts":[{"ingredientId":"i"}]})",
                             422, "ingredientCounts[0]", "missing field `countedMilli`"),
      fails<CloseShiftInput>(R"({"countedCashCents":1,"ingredientCounts":[["i"]]})", 422,
                             "ingredientCounts[0]",
                             "invalid length 1, expected struct CountLine with 2 elements"),
      fails<CloseShiftInput>("[15000]", 422, "",
                             "invalid length 1, expected struct CloseShiftInput with 3 elements"),
      reads<CashMovementInput>(R"({"kind":"out","amountCents":2000,"reason":"change"})",
                               {CashKind::Out, 2000, "change"}),
      reads<CashMovementInput>(R"(["in",2000,"float"])", {CashKind::In, 2000, "float"}),
      fails<CashMovementInput>(R"({"kind":"in","amountCents":2000})", 422, "",
                               "missing field `reason`"),
      fails<CashMovementInput>(R"({"amountCents":2000,"reason":"x"})", 422, "",
                               "missing field `kind`"),
      fails<CashMovementInput>(R"({"kind":"IN","amountCents":1,"reason":"x"})", 422, "kind",
                               "unknown variant `IN`, expected `in` or `out`"),
      fails<CashMovementInput>(
          R"(["in",2000])", 422, "",
          "invalid length 2, expected struct CashMovementInput with 3 elements"),
      reads<ItemStatusInput>(R"({"itemIds":[],"status":"ready"})", {{}, KitchenStatus::Ready}),
      reads<ItemStatusInput>(R"([["a","b"],"preparing"])", {{"a", "b"}, KitchenStatus::Preparing}),
      fails<ItemStatusInput>(R"({"status":"ready"})", 422, "", "missing field `itemIds`"),
      fails<ItemStatusInput>(R"({"itemIds":[],"status":"done"})", 422, "status",
                             "unknown variant `done`, expected one of `new`, `preparing`, `ready`"),
      fails<ItemStatusInput>(R"([[]])", 422, "",
                             "invalid length 1, expected struct ItemStatusInput with 2 elements"),
      reads<AcceptOnlineOrder>("{}", {}),
      reads<AcceptOnlineOrder>(R"({"readyAt":null,"force":false})", {}),
      reads<AcceptOnlineOrder>("[null]", {}),
      reads<AcceptOnlineOrder>("[1700000000000,true]", {1700000000000, true}),
      fails<AcceptOnlineOrder>(R"({"force":null})", 422, "force",
                               "invalid type: null, expected a boolean"),
      fails<AcceptOnlineOrder>(R"({"readyAt":1.5})", 422, "readyAt",
                               "invalid type: floating point `1.5`, expected i64"),
      fails<AcceptOnlineOrder>(
          "[]", 422, "", "invalid length 0, expected struct AcceptOnlineOrder with 2 elements"),
      reads<RejectOnlineOrder>(R"({"reason":""})", {""}),
      fails<RejectOnlineOrder>("{}", 422, "", "missing field `reason`"),
      fails<RejectOnlineOrder>(
          "[]", 422, "", "invalid length 0, expected struct RejectOnlineOrder with 1 element"),
      reads<UpdatePluginInput>("[true]", {true}),
      fails<UpdatePluginInput>(R"({"enabled":"true"})", 422, "enabled",
                               "invalid type: string \"true\", expected a boolean"),
      fails<UpdatePluginInput>("{}", 422, "", "missing field `enabled`"),
      fails<UpdatePluginInput>(R"({"enabled":true,"enabled":true})", 422, "",
                               "duplicate field `enabled`"),
  });
}

// What a table tablet sees of its order: names, quantities, modifier names, notes, whether each
// dish went to the kitchen, and the flag it is given; voided dishes, prices and people never.
TEST(GuestRecords, TabletViewOfAnOrder) {
  OrderItem taco{.id = "i1",
                 .name = "Taco",
                 .quantity = 2,
                 .unit_price_cents = 450,
                 .modifiers = {{"m1", "Grande", 150}, {"m2", "Salsa verde", 0}},
                 .notes = "sin cebolla",
                 .sent_at = 1000};
  OrderItem voided{.id = "i2", .name = "Agua", .quantity = 1, .voided_at = 1200};
  OrderItem soup{.id = "i3",
                 .name = "Sopa",
                 .quantity = 1,
                 .sent_at = 1100,
                 .kitchen_status = KitchenStatus::Ready};
  OrderItem later{.id = "i4", .name = "Flan", .quantity = 3};
  Order order{
      .id = "o1", .number = "17", .staff_name = "Ana", .items = {taco, voided, soup, later}};
  order.created_at = 900;
  order.total_cents = 5000;

  const GuestItem taco_seen{"i1", "Taco", 2, {"Grande", "Salsa verde"}, "sin cebolla", true, {}};
  const GuestItem soup_seen{"i3", "Sopa", 1, {}, {}, true, KitchenStatus::Ready};
  const GuestItem flan_seen{"i4", "Flan", 3, {}, {}, false, {}};
  EXPECT_EQ(GuestItem::from_item(taco), taco_seen);
  for (const bool bill : {false, true}) {
    EXPECT_EQ(GuestOrder::from_order(order, bill),
              (GuestOrder{"o1", "17", {taco_seen, soup_seen, flan_seen}, bill, 900}))
        << "bill " << bill;
  }
  Order all_voided{.id = "o2", .number = "18", .items = {voided}};
  EXPECT_TRUE(GuestOrder::from_order(all_voided, false).items.empty());
}

}  // namespace
}  // namespace kelpo::core::testing
