#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enums.hpp"
#include "core/inventory/records.hpp"
#include "core/menu/answers.hpp"
#include "core/stored_enum.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One stock item. The row reads into the stock item record; its unit and its own stock policy
// come as text and become the record's values in `record()`.
struct IngredientRow {
  core::Ingredient ingredient;
  std::string base_unit;                    // BaseUnit text: "g", "ml" or "pc"
  std::optional<std::string> stock_policy;  // StockPolicy text; absent: the settings decide

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.ingredient.id);
    visit("name", r.ingredient.name);
    visit("category_id", r.ingredient.category_id);
    visit("base_unit", r.base_unit);
    visit("on_hand_milli", r.ingredient.on_hand_milli);
    visit("low_stock_milli", r.ingredient.low_stock_milli);
    visit("cost_microcents", r.ingredient.cost_microcents);
    visit("purchase_unit", r.ingredient.purchase_unit);
    visit("purchase_factor_milli", r.ingredient.purchase_factor_milli);
    visit("auto_86", r.ingredient.auto86);  // absent: the inventory settings decide
    visit("stock_policy", r.stock_policy);
  }

  // The stock item. The table's CHECK holds the unit and policy texts: an impossible unit reads
  // as "pc", an impossible policy as none (the settings decide).
  core::Ingredient record() && {
    ingredient.base_unit = core::read_stored<core::BaseUnit>(base_unit);
    ingredient.stock_policy =
        stock_policy ? core::parse<core::StockPolicy>(*stock_policy) : std::nullopt;
    return std::move(ingredient);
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

// One stock movement with its item's name and unit and the staff member's name; its unit and
// reason come as text and become the record's values in `record()`.
struct MovementRow {
  core::MovementView movement;
  std::string base_unit;  // BaseUnit text
  std::string reason;     // MovementReason text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.movement.id);
    visit("ingredient_id", r.movement.ingredient_id);
    visit("ingredient_name", r.movement.ingredient_name);
    visit("base_unit", r.base_unit);
    visit("delta_milli", r.movement.delta_milli);
    visit("reason", r.reason);
    visit("unit_cost_microcents", r.movement.unit_cost_microcents);
    visit("order_item_id", r.movement.order_item_id);
    visit("staff_name", r.movement.staff_name);
    visit("note", r.movement.note);
    visit("created_at", r.movement.created_at);
  }

  // The movement. A reason the hub does not know reads as an adjustment.
  core::MovementView record() && {
    movement.base_unit = core::read_stored<core::BaseUnit>(base_unit);
    movement.reason =
        core::parse<core::MovementReason>(reason).value_or(core::MovementReason::Adjustment);
    return std::move(movement);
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
