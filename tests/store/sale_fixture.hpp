#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/records.hpp"
#include "store/inventory/settings.hpp"
#include "store/recipe_fixture.hpp"

namespace kelpo::store::testing {

// How a recipe line is written: a base line when `group` is none.
struct LineSpec {
  std::optional<std::string> ingredient;
  std::optional<std::string> group = std::nullopt;
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t sort = 0;
};

// How an order line is written.
struct ItemSpec {
  std::int64_t quantity = 1;
  std::optional<std::string> size = std::nullopt;
  std::int64_t sort = 0;
  std::optional<std::int64_t> sent_at = std::nullopt;
  std::optional<std::int64_t> voided_at = std::nullopt;
};

// Recipes, ingredients and open orders written as rows, for the sale paths: deduction, the
// stock gate and the kitchen send.
class SaleStoreTest : public RecipeStoreTest {
 protected:
  void SetUp() override {
    RecipeStoreTest::SetUp();
    staff_ = insert_staff(store(), "Ana", {.role = "cashier"});
  }

  void line(const std::string& id, const std::string& recipe, const LineSpec& spec) {
    exec(
        "INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, removable, "
        "extra_allowed, extra_qty_milli, sort) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        id, recipe, spec.group, spec.ingredient, spec.removable, spec.extra_allowed,
        spec.extra_qty_milli, spec.sort);
  }
  // A product "<id>" on the recipe "r-<id>" made beforehand (sizes and lines added by the test).
  void product_on(const std::string& id, const std::string& recipe) {
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, "
        "updated_at) VALUES (?, 'c-food', ?, 100, ?, ?, ?)",
        id, id, recipe, kT0, kT0);
  }
  void order(const std::string& id, const std::string& status = "open") {
    exec(
        "INSERT INTO orders (id, number, type, status, staff_id, created_at, updated_at) "
        "VALUES (?, '7', 'takeout', ?, ?, ?, ?)",
        id, status, staff_, kT0, kT0);
  }
  void item(const std::string& id, const std::string& order_id, const std::string& product,
            const ItemSpec& spec = {}) {
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, sort, recipe_size_id, sent_at, "
        "kitchen_status, voided_at) VALUES (?, ?, ?, ?, ?, 100, 100, 0, ?, ?, ?, ?, ?)",
        id, order_id, product, "Line " + id, spec.quantity, spec.sort, spec.size, spec.sent_at,
        spec.sent_at ? std::optional<std::string>("new") : std::nullopt, spec.voided_at);
  }
  // A Sin / Extra or a pick of the line `line_id` on the item.
  void state(const std::string& item_id, const std::string& line_id, const std::string& state) {
    exec("INSERT INTO order_item_line (order_item_id, line_id, state) VALUES (?, ?, ?)", item_id,
         line_id, state);
  }
  void settings(const core::InventorySettingsPatch& patch) {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(inventory::update_settings(*tx, patch, staff_));
    ASSERT_TRUE(tx->commit());
  }
  std::int64_t on_hand(const std::string& ingredient) {
    return scalar<std::int64_t>("SELECT on_hand_milli FROM ingredient WHERE id = ?", ingredient);
  }
  std::vector<std::string> texts(std::string_view sql) {
    return store()
        .query(sql)
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }
  // "type:entity" of every event after `after_seq`, in log order.
  std::vector<std::string> events_after(std::int64_t after_seq) {
    return store()
        .query("SELECT type || ':' || entity_id FROM event WHERE seq > ? ORDER BY seq", after_seq)
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }
  std::int64_t last_seq() {
    return scalar<std::int64_t>("SELECT COALESCE(MAX(seq), 0) FROM event");
  }

  std::string staff_;
};

}  // namespace kelpo::store::testing
