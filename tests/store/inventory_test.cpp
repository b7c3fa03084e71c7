#include "store/inventory/ingredients.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/inventory/ingredient_categories.hpp"
#include "store/inventory/ledger.hpp"
#include "store/inventory/settings.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using core::BaseUnit;
using core::Ingredient;
using Texts = std::vector<std::string>;
using Kind = inventory::InventoryError::Kind;

constexpr std::int64_t kNow = 1'800'000'000'000;

class InventoryStoreTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    staff_ = add_staff("Mia", {.role = "manager"});
  }

  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }

  // A committed ingredient in grams.
  Ingredient ingredient(const std::string& name, std::int64_t stock, std::int64_t cost = 0,
                        std::optional<std::int64_t> low = std::nullopt) {
    auto tx = begin();
    auto made = inventory::create_ingredient(tx,
                                             {.name = name,
                                              .base_unit = BaseUnit::G,
                                              .low_stock_milli = low,
                                              .cost_microcents = cost,
                                              .initial_stock_milli = stock},
                                             staff_, kNow);
    EXPECT_TRUE(made);
    EXPECT_TRUE(tx.commit());
    return *made;
  }

  std::int64_t last_seq() {
    return scalar<std::int64_t>("SELECT COALESCE(MAX(seq), 0) FROM event");
  }
  // The types of the events written after `after`, in order.
  Texts event_types_after(std::int64_t after) {
    return all_texts("SELECT type FROM event WHERE seq > ? ORDER BY seq", after);
  }
  Texts all_texts(std::string_view sql, std::int64_t arg) {
    auto read = store().begin_read();
    EXPECT_TRUE(read);
    auto rows = read->query(sql, arg).fetch_all(
        [](const db::Row& r) -> db::Result<std::string> { return r.get_at<std::string>(0); });
    EXPECT_TRUE(rows);
    return *rows;
  }

  std::string staff_;
};

TEST_F(InventoryStoreTest, OpeningStockIsOneCountMovementWithoutStockEvents) {
  const std::int64_t seq = last_seq();
  const Ingredient flour = ingredient("Flour", 5'000, 120, 10'000);
  EXPECT_EQ(flour.on_hand_milli, 5'000);
  EXPECT_EQ(event_types_after(seq), Texts{"ingredient.created"});
  EXPECT_EQ(scalar<std::string>("SELECT reason || '|' || note || '|' || unit_cost_microcents || "
                                "'|' || delta_milli FROM inventory_movement"),
            "count|opening stock|120|5000");
  const Ingredient salt = ingredient("Salt", 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM inventory_movement WHERE ingredient_id = ?",
                                 salt.id),
            0);
}

// The worked delivery: 2 kg at 200,000 per gram, then 3 kg for 750 cents: the delivery costs
// 250,000 per gram and the average is 230,000. Onto negative stock the delivery's cost alone
// counts; a line without a total keeps the cost and stores no unit cost.
TEST_F(InventoryStoreTest, PurchasesMoveTheCostToTheWeightedAverage) {
  struct Case {
    const char* name;
    std::int64_t stock, cost, qty;
    std::optional<std::int64_t> total;
    std::int64_t want_cost;
    std::optional<std::int64_t> want_unit_cost;
  };
  for (const Case c : {
           Case{"worked", 2'000'000, 200'000, 3'000'000, 750, 230'000, 250'000},
           Case{"nothing held", 0, 900, 3, 1, 333'333'333, 333'333'333},
           Case{"free delivery", 1'000, 1'000'000, 1'000, 0, 500'000, 0},
           Case{"no total", 1'000, 777, 5'000, std::nullopt, 777, std::nullopt},
       }) {
    const Ingredient i = ingredient(c.name, c.stock, c.cost);
    auto tx = begin();
    auto got = inventory::receive_purchase(
        tx, {.lines = {{.ingredient_id = i.id, .qty_milli = c.qty, .total_cost_cents = c.total}}},
        staff_, kNow);
    ASSERT_TRUE(got) << c.name;
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(got->at(0).cost_microcents, c.want_cost) << c.name;
    EXPECT_EQ(got->at(0).on_hand_milli, c.stock + c.qty) << c.name;
    EXPECT_EQ(
        scalar<std::optional<std::int64_t>>("SELECT unit_cost_microcents FROM inventory_movement "
                                            "WHERE ingredient_id = ? AND reason = 'purchase'",
                                            i.id),
        c.want_unit_cost)
        << c.name;
  }
}

TEST_F(InventoryStoreTest, PurchaseOntoNegativeStockTakesTheDeliveryCost) {
  const Ingredient i = ingredient("Milk", 1'000, 5'000);
  {
    auto tx = begin();
    ASSERT_TRUE(
        inventory::record_waste(tx, {.lines = {{i.id, 3'000}}, .reason = "spilled"}, staff_, kNow));
    ASSERT_TRUE(tx.commit());
  }
  auto tx = begin();
  auto got = inventory::receive_purchase(tx, {.lines = {{i.id, 4'000, 8}}}, staff_, kNow);
  ASSERT_TRUE(got);
  // 8 cents for 4 ml: 2,000,000 micro-cents each; the -2 ml on hand carry no weight.
  EXPECT_EQ(got->at(0).cost_microcents, 2'000'000);
  EXPECT_EQ(got->at(0).on_hand_milli, 2'000);
}

// Level 500: down to 400 alerts, 300 does not again, a count to 900 lifts it, waste to 450
// alerts again; onto the level exactly is low; no level never alerts.
TEST_F(InventoryStoreTest, LowStockIsWrittenOnceWhenTheLevelIsCrossed) {
  const Ingredient with_level = ingredient("Cream", 800, 0, 500);
  const Ingredient no_level = ingredient("Water", 800);
  struct Step {
    const char* what;
    std::string id;
    std::int64_t count_to;
    Texts want;
  };
  const Texts updated{"inventory.updated"};
  const Texts both{"inventory.updated", "inventory.low_stock"};
  for (const Step& s : {
           Step{"to 400", with_level.id, 400, both},
           Step{"to 300", with_level.id, 300, updated},
           Step{"up to 900", with_level.id, 900, updated},
           Step{"to 500 exactly", with_level.id, 500, both},
           Step{"unchanged at 500", with_level.id, 500, updated},
           Step{"no level", no_level.id, 0, updated},
       }) {
    const std::int64_t seq = last_seq();
    auto tx = begin();
    auto got = inventory::record_counts(tx, {.lines = {{s.id, s.count_to}}}, staff_, kNow);
    ASSERT_TRUE(got) << s.what;
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(got->at(0).on_hand_milli, s.count_to) << s.what;
    EXPECT_EQ(event_types_after(seq), s.want) << s.what;
  }
  // Counting the stock it already had wrote no movement.
  EXPECT_EQ(scalar<std::int64_t>(
                "SELECT COUNT(*) FROM inventory_movement WHERE ingredient_id = ? AND reason = "
                "'count' AND delta_milli = 0",
                with_level.id),
            0);
}

TEST_F(InventoryStoreTest, WasteGoesBelowZeroWithItsTrimmedReasonAsNote) {
  const Ingredient i = ingredient("Eggs", 2'000, 30);
  auto tx = begin();
  auto got =
      inventory::record_waste(tx, {.lines = {{i.id, 5'000}}, .reason = "dropped"}, staff_, kNow);
  ASSERT_TRUE(got);
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(got->at(0).on_hand_milli, -3'000);
  EXPECT_EQ(scalar<std::string>("SELECT note || '|' || delta_milli || '|' || unit_cost_microcents "
                                "FROM inventory_movement WHERE reason = 'waste'"),
            "dropped|-5000|30");
}

// The shift close needs to tell these apart: an unknown ingredient is the caller's mistake, a
// failing database is the hub's.
TEST_F(InventoryStoreTest, CountsTellAnUnknownIngredientFromAStoreFailure) {
  const Ingredient i = ingredient("Beans", 1'000);
  {
    auto tx = begin();
    auto got = inventory::record_counts(tx, {.lines = {{i.id, 10}, {"nope", 10}}}, staff_, kNow);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), Kind::not_found);
  }
  {
    auto tx = begin();
    ASSERT_TRUE(tx.query("DROP TABLE inventory_movement").execute());
    auto got = inventory::record_counts(tx, {.lines = {{i.id, 10}}}, staff_, kNow);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), Kind::store);
  }
  // Neither left anything behind.
  EXPECT_EQ(scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient WHERE id = ?", i.id), 1'000);
}

TEST_F(InventoryStoreTest, ABatchWithAnArchivedIngredientAppliesNoLine) {
  const Ingredient a = ingredient("A", 100);
  const Ingredient b = ingredient("B", 100);
  const Ingredient gone = ingredient("Gone", 100);
  {
    auto tx = begin();
    ASSERT_TRUE(inventory::archive_ingredient(tx, gone.id, staff_, kNow));
    ASSERT_TRUE(tx.commit());
  }
  auto tx = begin();
  auto got = inventory::receive_purchase(tx, {.lines = {{a.id, 5}, {b.id, 5}, {gone.id, 5}}},
                                         staff_, kNow);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::not_found);
}

// Three lines in one millisecond, a page of two: `before` alone skips the third, `beforeId`
// continues inside the millisecond.
TEST_F(InventoryStoreTest, MovementPagesContinueInsideAMillisecondWithBeforeId) {
  const Ingredient a = ingredient("A", 0);
  const Ingredient b = ingredient("B", 0);
  const Ingredient c = ingredient("C", 0);
  {
    auto tx = begin();
    ASSERT_TRUE(inventory::receive_purchase(tx, {.lines = {{a.id, 1}, {b.id, 2}, {c.id, 3}}},
                                            staff_, kNow + 5));
    ASSERT_TRUE(tx.commit());
  }
  auto read = store().begin_read();
  ASSERT_TRUE(read);
  auto first = inventory::list_movements(*read, std::nullopt,
                                         {std::numeric_limits<std::int64_t>::max(), {}}, 2);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  // Newest id first: the last line written comes first.
  EXPECT_EQ(first->at(0).delta_milli, 3);
  EXPECT_EQ(first->at(1).delta_milli, 2);
  EXPECT_EQ(first->at(0).staff_name, "Mia");

  auto by_time = inventory::list_movements(*read, std::nullopt, {kNow + 5, {}}, 2);
  ASSERT_TRUE(by_time);
  EXPECT_TRUE(by_time->empty());

  auto by_id = inventory::list_movements(*read, std::nullopt, {kNow + 5, first->at(1).id}, 2);
  ASSERT_TRUE(by_id);
  ASSERT_EQ(by_id->size(), 1u);
  EXPECT_EQ(by_id->at(0).delta_milli, 1);

  auto of_b =
      inventory::list_movements(*read, b.id, {std::numeric_limits<std::int64_t>::max(), {}}, 50);
  ASSERT_TRUE(of_b);
  ASSERT_EQ(of_b->size(), 1u);
  EXPECT_EQ(of_b->at(0).ingredient_name, "B");
  EXPECT_EQ(of_b->at(0).reason, core::MovementReason::Purchase);
}

TEST_F(InventoryStoreTest, CategoriesGoLastAndArchivingEmptiesThem) {
  auto tx = begin();
  auto first = inventory::create_category(tx, {.name = "Dairy"}, staff_, kNow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sort, 0);
  EXPECT_EQ(first->color, "#9ca3af");
  ASSERT_TRUE(inventory::update_category(tx, first->id, {.sort = 5}, staff_));
  auto second = inventory::create_category(tx, {.name = "Veg", .color = "#a1b2c3"}, staff_, kNow);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sort, 6);
  auto milk = inventory::create_ingredient(
      tx, {.name = "Milk", .category_id = first->id, .base_unit = BaseUnit::Ml}, staff_, kNow);
  ASSERT_TRUE(milk);
  ASSERT_TRUE(inventory::archive_category(tx, first->id, staff_, kNow + 1));
  auto after = inventory::get_ingredient(tx, milk->id);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ((*after)->category_id, std::nullopt);
  auto again = inventory::archive_category(tx, first->id, staff_, kNow + 2);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::category_not_found);
  auto onto_archived = inventory::create_ingredient(
      tx, {.name = "Cheese", .category_id = first->id, .base_unit = BaseUnit::G}, staff_, kNow);
  ASSERT_FALSE(onto_archived);
  EXPECT_EQ(onto_archived.error().kind(), Kind::unknown_category);
}

TEST_F(InventoryStoreTest, SettingsUpdateMergesStoresAllAndWritesItsEvent) {
  const std::int64_t seq = last_seq();
  auto tx = begin();
  auto got = inventory::update_settings(
      tx, {.deduct_on = core::DeductOn::Paid, .stock_policy = std::nullopt}, staff_);
  ASSERT_TRUE(got);
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(got->deduct_on, core::DeductOn::Paid);
  EXPECT_EQ(got->stock_policy, core::StockPolicy::AllowNegative);
  EXPECT_TRUE(got->enabled);
  EXPECT_EQ(event_types_after(seq), Texts{"settings.inventory"});
  // All six members are stored, also those only implied before.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM json_each((SELECT value FROM setting "
                                 "WHERE key = 'inventory'))"),
            6);
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(value, '$.deductOn') || '|' || "
                                "json_extract(value, '$.voidMadeDefault') FROM setting "
                                "WHERE key = 'inventory'"),
            "paid|ask");
}

}  // namespace
}  // namespace kelpo::store
