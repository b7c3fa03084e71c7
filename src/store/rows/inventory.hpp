#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/menu/answers.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One stock item.
struct IngredientRow {
  std::string id;
  std::string name;
  std::optional<std::string> category_id;
  std::string base_unit;  // Unit text: "g", "ml" or "pc"
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_stock_milli;
  std::int64_t cost_microcents = 0;
  std::optional<std::string> purchase_unit;
  std::optional<std::int64_t> purchase_factor_milli;
  std::optional<bool> auto_86;              // absent: the inventory settings decide
  std::optional<std::string> stock_policy;  // StockPolicy text; absent: the settings decide

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("category_id", r.category_id);
    visit("base_unit", r.base_unit);
    visit("on_hand_milli", r.on_hand_milli);
    visit("low_stock_milli", r.low_stock_milli);
    visit("cost_microcents", r.cost_microcents);
    visit("purchase_unit", r.purchase_unit);
    visit("purchase_factor_milli", r.purchase_factor_milli);
    visit("auto_86", r.auto_86);
    visit("stock_policy", r.stock_policy);
  }
};

// One ingredient category; these have no work area.
struct IngredientCategoryRow {
  core::Category category;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.category.id);
    visit("name", r.category.name);
    visit("color", r.category.color);
    visit("sort", r.category.sort);
  }
};

// One stock movement with its item's name and unit and the staff member's name.
struct MovementRow {
  std::string id;
  std::string ingredient_id;
  std::string ingredient_name;
  std::string base_unit;
  std::int64_t delta_milli = 0;
  std::string reason;  // MovementReason text
  std::optional<std::int64_t> unit_cost_microcents;
  std::optional<std::string> order_item_id;
  std::optional<std::string> staff_name;
  std::optional<std::string> note;
  std::int64_t created_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("ingredient_id", r.ingredient_id);
    visit("ingredient_name", r.ingredient_name);
    visit("base_unit", r.base_unit);
    visit("delta_milli", r.delta_milli);
    visit("reason", r.reason);
    visit("unit_cost_microcents", r.unit_cost_microcents);
    visit("order_item_id", r.order_item_id);
    visit("staff_name", r.staff_name);
    visit("note", r.note);
    visit("created_at", r.created_at);
  }
};

namespace inventory {

#define KELPO_INGREDIENT_SELECT                                                                \
  "SELECT id, name, category_id, base_unit, on_hand_milli, low_stock_milli, cost_microcents, " \
  "purchase_unit, purchase_factor_milli, auto_86, stock_policy "

// The columns of a stock item, shared by every stock item query; the caller adds the rest.
inline constexpr std::string_view kIngredientSelect = KELPO_INGREDIENT_SELECT;
// One live stock item: ?1 its id.
inline constexpr std::string_view kIngredientById =
    KELPO_INGREDIENT_SELECT "FROM ingredient WHERE id = ? AND archived_at IS NULL";
// The live stock items: those with a category first, by the category's sort, then by name
// without regard to case.
inline constexpr std::string_view kIngredientList = KELPO_INGREDIENT_SELECT
    "FROM ingredient WHERE archived_at IS NULL\n"
    " ORDER BY (SELECT sort FROM ingredient_category c WHERE c.id = category_id) IS NULL,\n"
    "          (SELECT sort FROM ingredient_category c WHERE c.id = category_id),\n"
    "          name COLLATE NOCASE";

#undef KELPO_INGREDIENT_SELECT

// The live ingredient categories, by sort and name without regard to case.
inline constexpr std::string_view kIngredientCategoryList =
    "SELECT id, name, color, sort FROM ingredient_category "
    "WHERE archived_at IS NULL ORDER BY sort, name COLLATE NOCASE";
// One live ingredient category: ?1 its id.
inline constexpr std::string_view kIngredientCategoryById =
    "SELECT id, name, color, sort FROM ingredient_category WHERE id = ? AND archived_at IS NULL";

// One page of stock movements, newest first (created_at, then id, descending), of the stock
// item ?1 or, with ?1 NULL, of every item. The page starts after the last movement already
// shown: ?2 its created_at (the largest 64-bit value for the first page) and ?3 its id. The
// lines of one batch share a millisecond, so a bound on the time alone would skip those of
// the last one shown that did not fit on its page; with ?3 NULL the bound is on the time
// alone. ?4 the page size.
inline constexpr std::string_view kMovementPage =
    "SELECT m.id, m.ingredient_id, i.name AS ingredient_name, i.base_unit, m.delta_milli,\n"
    "       m.reason, m.unit_cost_microcents, m.order_item_id, s.name AS staff_name, m.note,\n"
    "       m.created_at\n"
    "  FROM inventory_movement m\n"
    "  JOIN ingredient i ON i.id = m.ingredient_id\n"
    "  LEFT JOIN staff s ON s.id = m.staff_id\n"
    " WHERE (?1 IS NULL OR m.ingredient_id = ?1)\n"
    "   AND (m.created_at < ?2 OR (m.created_at = ?2 AND m.id < ?3))\n"
    " ORDER BY m.created_at DESC, m.id DESC\n"
    " LIMIT ?4";

}  // namespace inventory
}  // namespace kelpo::store
