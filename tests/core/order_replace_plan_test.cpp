#include "core/orders/replace_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo::core::orders {
namespace {

using Kind = ReplaceRefusal::Kind;

OrderItem item(std::string id, bool sent = false, bool paid = false, bool voided = false) {
  OrderItem out;
  out.id = std::move(id);
  out.product_id = "p";
  if (sent) out.sent_at = 5;
  out.paid = paid;
  if (voided) out.voided_at = 6;
  return out;
}

OrderLineInput input(std::optional<std::string> item_id = std::nullopt) {
  OrderLineInput out;
  out.line.product_id = "p";
  out.line.quantity = 1;
  out.item_id = std::move(item_id);
  return out;
}

// Order lines: s (sent), u (unsent), pd (paid by item), v (voided), w (unsent).
const std::vector<OrderItem> kItems{item("s", true), item("u"), item("pd", false, true),
                                    item("v", false, false, true), item("w")};

TEST(OrderReplacePlan, LockedLinesStayAndOnlyMoveWhileUnlockedOnesAreWrittenAgain) {
  const std::vector<OrderLineInput> inputs{input("pd"), input(), input("u"), input("s")};
  const auto plan = plan_replace(kItems, inputs);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->to_insert, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(plan->locked_sorts,
            (std::vector<std::pair<std::string, std::size_t>>{{"pd", 0}, {"s", 3}}));
  EXPECT_EQ(plan->to_delete, (std::vector<std::string>{"u", "w"}));
}

TEST(OrderReplacePlan, RefusalsNameTheLineAtFault) {
  struct Case {
    std::string name;
    std::vector<OrderLineInput> inputs;
    ReplaceRefusal want;
  };
  const std::vector<Case> cases{
      {"a voided line", {input("s"), input("pd"), input("v")}, {Kind::unknown_item, "v"}},
      {"a line of no order", {input("zz"), input("s")}, {Kind::unknown_item, "zz"}},
      {"one line named twice",
       {input("s"), input("pd"), input("u"), input("u")},
       {Kind::duplicate_item, "u"}},
      {"a sent line named twice",
       {input("s"), input("s"), input("pd")},
       {Kind::duplicate_item, "s"}},
      {"a sent line dropped", {input("pd"), input("u")}, {Kind::sent_item_missing, "s"}},
      {"a paid line dropped", {input("s")}, {Kind::sent_item_missing, "pd"}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_replace(kItems, c.inputs);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error(), c.want) << c.name;
  }
}

TEST(OrderReplacePlan, AnItemDiscountStaysOnlyOnTheSameDish) {
  OrderItem before = item("a");
  before.size_id = "big";
  before.options = {{"cheese", false}, {"ham", true}};
  before.changes = {{"onion", Change::Remove}, {"egg", Change::Extra}};
  const std::vector<OptionPick> same_options{{"ham", true}, {"cheese", false}};
  const std::vector<IngredientChange> same_changes{{"egg", Change::Extra},
                                                   {"onion", Change::Remove}};
  struct Case {
    std::string name;
    std::string product;
    std::optional<std::string> size;
    std::vector<OptionPick> options;
    std::vector<IngredientChange> changes;
    bool keeps;
  };
  const std::vector<Case> cases{
      {"same dish, choices in another order", "p", "big", same_options, same_changes, true},
      {"another product", "q", "big", same_options, same_changes, false},
      {"another size", "p", "small", same_options, same_changes, false},
      {"no size", "p", std::nullopt, same_options, same_changes, false},
      {"an option dropped", "p", "big", {{"ham", true}}, same_changes, false},
      {"an option's extra dropped",
       "p",
       "big",
       {{"ham", false}, {"cheese", false}},
       same_changes,
       false},
      {"a removal undone", "p", "big", same_options, {{"egg", Change::Extra}}, false},
      {"a removal turned extra",
       "p",
       "big",
       same_options,
       {{"egg", Change::Extra}, {"onion", Change::Extra}},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_item_discount(before, c.product, c.size, c.options, c.changes), c.keeps)
        << c.name;
  }
}

}  // namespace
}  // namespace kelpo::core::orders
