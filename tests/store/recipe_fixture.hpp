#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/direct_rows.hpp"
#include "store/temp_dir.hpp"
#include "store/test_store.hpp"

namespace kelpo::store::testing {

// How an ingredient is written.
struct IngredientSpec {
  std::int64_t cost_microcents = 0;
  std::int64_t on_hand_milli = 1'000'000;
  std::optional<bool> auto_86 = std::nullopt;
  bool archived = false;
  std::string unit = "g";
  std::optional<std::string> category_id = std::nullopt;
};

// A migrated store with a category and helpers that write ingredients, products and recipe rows
// straight into the tables.
class RecipeStoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kT0 = kRowTime;

  void SetUp() override {
    store_ = TestStore::open(dir_ / "kelpo.db");
    ASSERT_TRUE(store_);
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c-food', 'Food', '#000', ?)",
         kT0);
  }

  const TestStore& store() const { return *store_; }

  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    testing::exec(store(), sql, args...);
  }
  template <class T, class... Args>
  T scalar(std::string_view sql, const Args&... args) {
    return testing::scalar<T>(store(), sql, args...);
  }
  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql); }

  void add_ingredient(const std::string& id, const std::string& name, IngredientSpec spec = {}) {
    exec(
        "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, cost_microcents, auto_86,"
        " archived_at, category_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, name, spec.unit, spec.on_hand_milli, spec.cost_microcents, spec.auto_86,
        spec.archived ? std::optional<std::int64_t>(kT0) : std::nullopt, spec.category_id, kT0,
        kT0);
  }

  // A recipe "r-<id>" with one unnamed size "s-<id>", and the product "<id>" that owns it.
  void add_product(const std::string& id, std::int64_t price_cents,
                   std::optional<std::string> tax_rate_id = std::nullopt) {
    add_recipe("r-" + id, id);
    add_size("s-" + id, "r-" + id, "", 0);
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, recipe_id,"
        " created_at, updated_at) VALUES (?, 'c-food', ?, ?, ?, ?, ?, ?)",
        id, id, price_cents, tax_rate_id, "r-" + id, kT0, kT0);
  }
  void add_recipe(const std::string& id, const std::string& name) {
    exec("INSERT INTO recipe (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)", id, name, kT0,
         kT0);
  }
  void add_size(const std::string& id, const std::string& recipe, const std::string& name,
                std::int64_t sort) {
    exec("INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES (?, ?, ?, ?)", id, recipe,
         name, sort);
  }
  void add_base_line(const std::string& id, const std::string& recipe,
                     const std::string& ingredient, std::int64_t sort = 0) {
    exec(
        "INSERT INTO recipe_line (id, recipe_id, ingredient_id, removable, sort)"
        " VALUES (?, ?, ?, 1, ?)",
        id, recipe, ingredient, sort);
  }
  void add_group(const std::string& id, const std::string& recipe, const std::string& name,
                 std::int64_t min_select = 0, std::int64_t sort = 0) {
    exec("INSERT INTO recipe_group (id, recipe_id, name, min_select, sort) VALUES (?, ?, ?, ?, ?)",
         id, recipe, name, min_select, sort);
  }
  void add_option(const std::string& id, const std::string& recipe, const std::string& group,
                  std::optional<std::string> ingredient, std::optional<std::string> label = {},
                  bool is_default = false, std::int64_t sort = 0) {
    exec(
        "INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, is_default, sort)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, recipe, group, ingredient, label, is_default, sort);
  }
  void add_qty(const std::string& line, const std::string& size, std::int64_t qty_milli) {
    exec("INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES (?, ?, ?)", line, size,
         qty_milli);
  }
  void add_price(const std::string& product, const std::string& size, std::int64_t cents) {
    exec("INSERT INTO product_size_price (product_id, size_id, price_cents) VALUES (?, ?, ?)",
         product, size, cents);
  }
  void set_location(bool tax_inclusive) {
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale,"
        " tax_inclusive, created_at) VALUES ('loc', 'Here', 'MXN', 2, 'UTC', 'es', ?, ?)",
        tax_inclusive, kT0);
  }
  void add_tax_rate(const std::string& id, std::int64_t rate_bp) {
    exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES (?, ?, ?, ?)", id, id,
         rate_bp, kT0);
  }

 private:
  TempDir dir_;
  std::optional<TestStore> store_;
};

}  // namespace kelpo::store::testing
