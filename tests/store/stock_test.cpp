#include "store/inventory/stock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sale_fixture.hpp"

namespace kelpo::store {
namespace {

using Texts = std::vector<std::string>;
constexpr std::int64_t kNow = 1'800'000'000'000;

// A burger in two sizes: beef (extra allowed, not removable), cheese (removable), onion
// (removable, not used in the large size), a bun, and a required sauce group with two sauces
// and a label-only choice.
class StockTest : public testing::SaleStoreTest {
 protected:
  void SetUp() override {
    SaleStoreTest::SetUp();
    add_ingredient("beef", "Beef", {.cost_microcents = 2000, .on_hand_milli = 10'000'000});
    add_ingredient("bun", "Bun", {.unit = "pc"});
    add_ingredient("cheese", "Cheese");
    add_ingredient("onion", "Onion");
    add_ingredient("sauce-a", "Sauce A");
    add_ingredient("sauce-b", "Sauce B");
    add_recipe("r-burger", "Burger");
    add_size("s-S", "r-burger", "S", 0);
    add_size("s-L", "r-burger", "L", 1);
    line("l-beef", "r-burger",
         {.ingredient = "beef", .extra_allowed = true, .extra_qty_milli = 50});
    line("l-cheese", "r-burger", {.ingredient = "cheese", .removable = true, .sort = 1});
    line("l-onion", "r-burger",
         {.ingredient = "onion",
          .removable = true,
          .extra_allowed = true,
          .extra_qty_milli = 5,
          .sort = 2});
    line("l-bun", "r-burger", {.ingredient = "bun", .sort = 3});
    add_group("g-sauce", "r-burger", "Sauce", 1);
    line("o-a", "r-burger",
         {.ingredient = "sauce-a",
          .group = "g-sauce",
          .extra_allowed = true,
          .extra_qty_milli = 20});
    line("o-b", "r-burger", {.ingredient = "sauce-b", .group = "g-sauce", .sort = 1});
    line("o-label", "r-burger", {.ingredient = std::nullopt, .group = "g-sauce", .sort = 2});
    for (const auto& [l, s, q] :
         std::vector<std::tuple<std::string, std::string, int>>{{"l-beef", "s-S", 150},
                                                                {"l-beef", "s-L", 250},
                                                                {"l-cheese", "s-S", 20},
                                                                {"l-cheese", "s-L", 30},
                                                                {"l-onion", "s-S", 10},
                                                                {"l-bun", "s-S", 1000},
                                                                {"l-bun", "s-L", 1000},
                                                                {"o-a", "s-S", 30},
                                                                {"o-a", "s-L", 40},
                                                                {"o-b", "s-S", 30},
                                                                {"o-b", "s-L", 30}}) {
      add_qty(l, s, q);
    }
    product_on("burger", "r-burger");
    order("o1");
  }

  std::vector<std::string> deduct(const Texts& ids, const core::InventorySettings& settings = {}) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto made = stock::deduct_item(*tx, ids, settings, staff_, kNow);
    EXPECT_TRUE(made) << made.error().text();
    EXPECT_TRUE(tx->commit());
    return made ? *made : Texts{};
  }
  Texts movements() {
    return texts(
        "SELECT order_item_id || ' ' || ingredient_id || ' ' || delta_milli || ' ' || "
        "COALESCE(unit_cost_microcents, 'null') || ' ' || reason FROM inventory_movement "
        "WHERE reason = 'sale' ORDER BY rowid");
  }
  stock::StockNeed need(const Texts& ids) {
    auto tx = store().begin_read();
    EXPECT_TRUE(tx);
    auto found = stock::needed_for_items(*tx, ids);
    EXPECT_TRUE(found) << found.error().text();
    return found ? *found : stock::StockNeed{};
  }
};

// Hand-worked: large ×2 with extra beef (250+50), cheese removed, an extra onion the large size
// does not use, sauce A as extra (40+20); small ×3 with beef "removed" (not removable: kept),
// sauce B and the label; a line whose size was archived counts as the first live size (small).
TEST_F(StockTest, DeductsEachLineBySizeChoicesAndQuantity) {
  item("i1", "o1", "burger", {.quantity = 2, .size = "s-L"});
  state("i1", "l-beef", "extra");
  state("i1", "l-cheese", "removed");
  state("i1", "l-onion", "extra");
  state("i1", "o-a", "extra");
  item("i2", "o1", "burger", {.quantity = 3, .size = "s-S", .sort = 1});
  state("i2", "l-beef", "removed");
  state("i2", "o-b", "picked");
  state("i2", "o-label", "picked");
  item("i3", "o1", "burger", {.quantity = 1, .size = "s-gone", .sort = 2});

  const stock::StockNeed expected{{"beef", 1200}, {"bun", 6000},    {"cheese", 80},
                                  {"onion", 40},  {"sauce-a", 120}, {"sauce-b", 90}};
  EXPECT_EQ(need({"i1", "i2", "i3"}), expected);

  const auto seq = last_seq();
  EXPECT_TRUE(deduct({"i1", "i2", "i3", "i1"}).empty());
  EXPECT_EQ(movements(),
            (Texts{"i1 beef -600 2000 sale", "i1 bun -2000 0 sale", "i1 sauce-a -120 0 sale",
                   "i2 beef -450 2000 sale", "i2 bun -3000 0 sale", "i2 cheese -60 0 sale",
                   "i2 onion -30 0 sale", "i2 sauce-b -90 0 sale", "i3 beef -150 2000 sale",
                   "i3 bun -1000 0 sale", "i3 cheese -20 0 sale", "i3 onion -10 0 sale"}));
  EXPECT_EQ(on_hand("beef"), 10'000'000 - 1200);
  EXPECT_EQ(on_hand("bun"), 1'000'000 - 6000);
  // One stock event per touched ingredient, in id order, after all the movements.
  EXPECT_EQ(events_after(seq), (Texts{"inventory.updated:beef", "inventory.updated:bun",
                                      "inventory.updated:cheese", "inventory.updated:onion",
                                      "inventory.updated:sauce-a", "inventory.updated:sauce-b"}));
  EXPECT_EQ(
      scalar<std::int64_t>("SELECT COUNT(*) FROM order_item WHERE stock_deducted_at = ?", kNow), 3);

  // Deducted lines owe nothing more: no need, and a second call writes nothing.
  EXPECT_TRUE(need({"i1", "i2", "i3"}).empty());
  const auto again = last_seq();
  EXPECT_TRUE(deduct({"i1", "i2", "i3"}).empty());
  EXPECT_EQ(movements().size(), 12u);
  EXPECT_EQ(last_seq(), again);
}

TEST_F(StockTest, SkippedAndUntrackedLines) {
  add_ingredient("old", "Old", {.archived = true});
  line("l-old", "r-burger", {.ingredient = "old", .sort = 4});
  add_qty("l-old", "s-S", 7);
  item("voided", "o1", "burger", {.size = "s-S", .voided_at = kNow - 1});
  item("plain", "o1", "burger", {.size = "s-S", .sort = 1});
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
      "VALUES ('loose', 'c-food', 'Loose', 100, 1, 1)");
  item("norecipe", "o1", "loose", {.sort = 2});

  const auto seq = last_seq();
  deduct({"voided", "plain", "norecipe", "nosuch"});
  // The archived ingredient still moves, without a cost and without events.
  EXPECT_EQ(movements(),
            (Texts{"plain beef -150 2000 sale", "plain bun -1000 0 sale", "plain cheese -20 0 sale",
                   "plain old -7 null sale", "plain onion -10 0 sale"}));
  EXPECT_EQ(on_hand("old"), 1'000'000 - 7);
  EXPECT_EQ(events_after(seq).size(), 4u);  // beef, bun, cheese, onion
  EXPECT_EQ(texts("SELECT id FROM order_item WHERE stock_deducted_at IS NOT NULL ORDER BY id"),
            (Texts{"norecipe", "plain"}));

  // With tracking off a line is marked and nothing moves, now or later.
  item("off", "o1", "burger", {.size = "s-S", .sort = 3});
  const auto before = last_seq();
  deduct({"off"}, {.enabled = false});
  EXPECT_EQ(movements().size(), 5u);
  EXPECT_EQ(last_seq(), before);
  EXPECT_EQ(scalar<std::int64_t>("SELECT stock_deducted_at FROM order_item WHERE id = 'off'"),
            kNow);
  deduct({"off"});
  EXPECT_EQ(movements().size(), 5u);
}

TEST_F(StockTest, LowStockFiresOnceWhenTheLevelIsCrossed) {
  exec("UPDATE ingredient SET on_hand_milli = 1500, low_stock_milli = 1000 WHERE id = 'bun'");
  item("i1", "o1", "burger", {.size = "s-S"});  // 1000 of bun: 1500 -> 500
  auto seq = last_seq();
  deduct({"i1"});
  Texts bun_events;
  for (const auto& e : events_after(seq)) {
    if (e.ends_with(":bun")) bun_events.push_back(e);
  }
  EXPECT_EQ(bun_events, (Texts{"inventory.updated:bun", "inventory.low_stock:bun"}));

  item("i2", "o1", "burger", {.size = "s-S", .sort = 1});  // 500 -> -500: already low
  seq = last_seq();
  deduct({"i2"}, {.auto86 = false});
  bun_events.clear();
  for (const auto& e : events_after(seq)) {
    if (e.ends_with(":bun")) bun_events.push_back(e);
  }
  EXPECT_EQ(bun_events, (Texts{"inventory.updated:bun"}));
  EXPECT_EQ(on_hand("bun"), -500);
}

TEST_F(StockTest, ShortagesCompareTheNeedWithTheStockOnHand) {
  exec("UPDATE ingredient SET on_hand_milli = 750 WHERE id = 'cheese'");
  exec("UPDATE ingredient SET on_hand_milli = 749, stock_policy = 'block' WHERE id = 'onion'");
  exec("UPDATE ingredient SET on_hand_milli = -100 WHERE id = 'sauce-a'");
  add_ingredient("gone", "Gone", {.on_hand_milli = 0, .archived = true});
  const stock::StockNeed need{
      {"cheese", 750}, {"gone", 5}, {"onion", 750}, {"sauce-a", 1}, {"nosuch", 3}};
  auto db = store().acquire();
  ASSERT_TRUE(db);
  auto found = stock::shortages(*db, need, {.stock_policy = core::StockPolicy::Warn});
  ASSERT_TRUE(found) << found.error().text();
  const std::vector<core::Shortage> expected{
      {"onion", "Onion", core::BaseUnit::G, 749, 750, core::StockPolicy::Block},
      {"sauce-a", "Sauce A", core::BaseUnit::G, -100, 1, core::StockPolicy::Warn}};
  EXPECT_EQ(*found, expected);
}

// Ingredient "x<n>" runs out (100 on hand, a sale of 100 through the seller, on which it is a
// removable line) and the product "p<n>" is built as the case says.
struct EightySixCase {
  const char* name;
  testing::LineSpec x_line;           // how p<n> uses x<n>
  bool x_used_in_size = true;         // the line has a quantity in p<n>'s size
  std::optional<std::string> other;   // the other option of the required group: an ingredient
  std::int64_t other_on_hand = 1000;  //   and its stock
  std::optional<bool> other_auto86;   //   and its own switch
  std::optional<bool> x_auto86;       // x<n>'s own switch
  bool label_option = false;          // a label-only option in the group
  bool goes = false;
};

TEST_F(StockTest, AutomaticUnavailabilityMatrix) {
  using testing::LineSpec;
  const std::vector<EightySixCase> cases{
      {"fixed base line", {.removable = false}, true, {}, 0, {}, {}, false, true},
      {"removable base line", {.removable = true}, true, {}, 0, {}, {}, false, false},
      {"base line used in no size", {.removable = false}, false, {}, 0, {}, {}, false, false},
      {"optional group", {.group = "g"}, true, {}, 0, {}, {}, false, false},
      {"required group, other in stock", {.group = "G"}, true, "y", 1000, {}, {}, false, false},
      {"required group, label option", {.group = "G"}, true, {}, 0, {}, {}, true, false},
      {"required group, other sold out", {.group = "G"}, true, "y", 0, {}, {}, false, true},
      {"required group, other out but not tracked",
       {.group = "G"},
       true,
       "y",
       0,
       false,
       {},
       false,
       false},
      {"required group alone", {.group = "G"}, true, {}, 0, {}, {}, false, true},
      {"ingredient's own switch off", {.removable = false}, true, {}, 0, {}, false, false, false},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string k = std::to_string(n);
    const std::string x = "x" + k, p = "p" + k, r = "r-" + p, seller = "seller" + k;
    add_ingredient(x, "X" + k, {.on_hand_milli = 100, .auto_86 = c.x_auto86});
    add_recipe(r, p);
    add_size("s-" + p, r, "", 0);
    add_group("g" + k, r, "Optional", 0);
    add_group("G" + k, r, "Required", 1, 1);
    LineSpec spec = c.x_line;
    spec.ingredient = x;
    if (spec.group) spec.group = *spec.group + k;
    line("lx" + k, r, spec);
    if (c.x_used_in_size) add_qty("lx" + k, "s-" + p, 10);
    if (c.other) {
      const std::string y = *c.other + k;
      add_ingredient(y, "Y" + k, {.on_hand_milli = c.other_on_hand, .auto_86 = c.other_auto86});
      line("ly" + k, r, {.ingredient = y, .group = "G" + k, .sort = 1});
    }
    if (c.label_option) line("lz" + k, r, {.ingredient = std::nullopt, .group = "G" + k});
    product_on(p, r);

    add_recipe("r-" + seller, seller);
    add_size("s-" + seller, "r-" + seller, "", 0);
    line("ls" + k, "r-" + seller, {.ingredient = x, .removable = true});
    add_qty("ls" + k, "s-" + seller, 100);
    product_on(seller, "r-" + seller);
    item("i" + k, "o1", seller, {.sort = static_cast<std::int64_t>(n)});

    const auto seq = last_seq();
    const auto made = deduct({"i" + k});
    EXPECT_EQ(on_hand(x), 0);
    EXPECT_EQ(made, c.goes ? Texts{p} : Texts{});
    EXPECT_EQ(scalar<std::int64_t>("SELECT available FROM product WHERE id = ?", p),
              c.goes ? 0 : 1);
    EXPECT_EQ(scalar<std::int64_t>("SELECT available FROM product WHERE id = ?", seller), 1);
    const auto payloads =
        store()
            .query(
                "SELECT payload FROM event WHERE seq > ? AND type = "
                "'product.availability' ORDER BY seq",
                seq)
            .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
            .value();
    EXPECT_EQ(payloads, c.goes ? Texts{R"({"available":false,"id":")" + p +
                                       R"(","ingredientId":")" + x + R"(","reason":"auto_86"})"}
                               : Texts{});
  }
}

// Two ingredients of one product run out in one deduction: the product goes once; a product
// already off sale, or archived, is left alone; with the setting off nothing goes.
TEST_F(StockTest, AProductGoesOffSaleOnce) {
  add_ingredient("a", "A", {.on_hand_milli = 10});
  add_ingredient("b", "B", {.on_hand_milli = 10});
  add_recipe("r-dish", "Dish");
  add_size("s-dish", "r-dish", "", 0);
  line("la", "r-dish", {.ingredient = "a"});
  line("lb", "r-dish", {.ingredient = "b", .sort = 1});
  add_qty("la", "s-dish", 10);
  add_qty("lb", "s-dish", 10);
  product_on("dish", "r-dish");
  add_recipe("r-twin", "Twin");
  add_size("s-twin", "r-twin", "", 0);
  line("lt", "r-twin", {.ingredient = "a"});
  add_qty("lt", "s-twin", 10);
  product_on("twin", "r-twin");
  exec("UPDATE product SET archived_at = 1 WHERE id = 'twin'");
  item("i1", "o1", "dish");
  EXPECT_EQ(deduct({"i1"}), Texts{"dish"});
  EXPECT_EQ(scalar<std::int64_t>("SELECT available FROM product WHERE id = 'twin'"), 1);

  exec("UPDATE product SET available = 1 WHERE id = 'dish'");
  item("i2", "o1", "dish", {.sort = 1});
  EXPECT_TRUE(deduct({"i2"}, {.auto86 = false}).empty());
  EXPECT_EQ(on_hand("a"), -10);
}

}  // namespace
}  // namespace kelpo::store
