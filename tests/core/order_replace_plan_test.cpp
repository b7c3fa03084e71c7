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

// Order lines: s (sent), u (unsent), pd (paid by item), v (voided), w (unsent), rf (its payment
// by item refunded in full: it reads unpaid, but its payment row still names it).
const std::vector<OrderItem> kItems{
    item("s", true), item("u"), item("pd", false, true), item("v", false, false, true),
    item("w"),       item("rf")};
const std::vector<std::string> kPaidItemIds{"pd", "rf"};

TEST(OrderReplacePlan, LockedLinesStayAndOnlyMoveWhileUnlockedOnesAreWrittenAgain) {
  const std::vector<OrderLineInput> inputs{input("pd"), input(), input("u"), input("rf"),
                                           input("s")};
  const auto plan = plan_replace(kItems, inputs, kPaidItemIds);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->to_insert, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(plan->locked_sorts,
            (std::vector<std::pair<std::string, std::size_t>>{{"pd", 0}, {"rf", 3}, {"s", 4}}));
  EXPECT_EQ(plan->to_delete, (std::vector<std::string>{"u", "w"}));
}

TEST(OrderReplacePlan, RefusalsNameTheLineAtFault) {
  struct Case {
    std::string name;
    std::vector<OrderLineInput> inputs;
    ReplaceRefusal want;
  };
  const std::vector<Case> cases{
      {"a voided line",
       {input("s"), input("pd"), input("rf"), input("v")},
       {Kind::unknown_item, "v"}},
      {"a line of no order", {input("zz"), input("s")}, {Kind::unknown_item, "zz"}},
      {"one line named twice",
       {input("s"), input("pd"), input("rf"), input("u"), input("u")},
       {Kind::duplicate_item, "u"}},
      {"a sent line named twice",
       {input("s"), input("s"), input("pd")},
       {Kind::duplicate_item, "s"}},
      {"a sent line dropped",
       {input("pd"), input("rf"), input("u")},
       {Kind::sent_item_missing, "s"}},
      {"a paid line dropped", {input("s"), input("rf")}, {Kind::sent_item_missing, "pd"}},
      {"a refunded paid line dropped", {input("s"), input("pd")}, {Kind::sent_item_missing, "rf"}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_replace(kItems, c.inputs, kPaidItemIds);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error(), c.want) << c.name;
  }
}

// The line a discount was approved for: Big, cheese and extra ham, no onion, extra egg, two of
// them. `after` lists the same choices in another order.
TEST(OrderReplacePlan, AnItemDiscountStaysOnlyOnTheLineItWasApprovedFor) {
  OrderItem before = item("a");
  before.quantity = 2;
  before.size_id = "big";
  before.options = {{"cheese", false}, {"ham", true}};
  before.changes = {{"onion", Change::Remove}, {"egg", Change::Extra}};
  QuotedLine same;
  same.product_id = "p";
  same.quantity = 2;
  same.size_id = "big";
  same.options = {{"ham", true}, {"cheese", false}};
  same.changes = {{"egg", Change::Extra}, {"onion", Change::Remove}};
  same.notes = "no rush";

  const Discount percent{DiscountKind::Percent, 10'000, "comp"};
  const Discount fixed{DiscountKind::Fixed, 150, "regular"};
  struct Case {
    std::string name;
    void (*change)(QuotedLine&);
    bool percent_keeps;
    bool fixed_keeps;
  };
  const std::vector<Case> cases{
      {"the same line, new notes", [](QuotedLine&) {}, true, true},
      // A percent discount would grow with the quantity; a fixed one cannot.
      {"more of it", [](QuotedLine& l) { l.quantity = 50; }, false, true},
      {"less of it", [](QuotedLine& l) { l.quantity = 1; }, false, false},
      {"another product", [](QuotedLine& l) { l.product_id = "q"; }, false, false},
      {"another size", [](QuotedLine& l) { l.size_id = "small"; }, false, false},
      {"no size", [](QuotedLine& l) { l.size_id.reset(); }, false, false},
      {"an option dropped",
       [](QuotedLine& l) {
         l.options = {{"ham", true}};
       },
       false, false},
      {"an option's extra dropped",
       [](QuotedLine& l) {
         l.options = {{"ham", false}, {"cheese", false}};
       },
       false, false},
      {"a removal undone",
       [](QuotedLine& l) {
         l.changes = {{"egg", Change::Extra}};
       },
       false, false},
      {"a removal turned extra",
       [](QuotedLine& l) {
         l.changes = {{"egg", Change::Extra}, {"onion", Change::Extra}};
       },
       false, false},
  };
  for (const auto& c : cases) {
    QuotedLine after = same;
    c.change(after);
    before.discount = percent;
    EXPECT_EQ(keeps_item_discount(before, after), c.percent_keeps) << c.name << " (percent)";
    before.discount = fixed;
    EXPECT_EQ(keeps_item_discount(before, after), c.fixed_keeps) << c.name << " (fixed)";
  }
  before.discount.reset();
  EXPECT_FALSE(keeps_item_discount(before, same)) << "no discount to keep";
}

}  // namespace
}  // namespace kelpo::core::orders
