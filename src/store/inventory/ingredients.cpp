#include "store/inventory/ingredients.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/inventory/cost.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/inventory/ingredient_categories.hpp"
#include "store/inventory/ledger.hpp"
#include "store/rows/inventory.hpp"
#include "store/try.hpp"

namespace kelpo::store::inventory {
namespace {

constexpr std::string_view kDefaultNote = "opening stock";

std::optional<std::string_view> policy_text(const std::optional<core::StockPolicy>& policy) {
  if (!policy) return std::nullopt;
  return core::to_text(*policy);
}

InventoryResult<void> check_category(db::Connection& connection,
                                     const std::optional<std::string>& category_id) {
  if (!category_id) return {};
  KELPO_TRY_ASSIGN(auto found, get_category(connection, *category_id));
  if (!found) return std::unexpected(InventoryError(InventoryError::Kind::unknown_category));
  return {};
}

}  // namespace

StoreResult<std::vector<core::Ingredient>> list_ingredients(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kIngredientList).fetch_all<IngredientRow>());
  std::vector<core::Ingredient> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row).record());
  return out;
}

StoreResult<std::optional<core::Ingredient>> get_ingredient(db::Connection& connection,
                                                            std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kIngredientById, id).fetch_optional<IngredientRow>());
  if (!row) return std::optional<core::Ingredient>();
  return std::optional<core::Ingredient>(std::move(*row).record());
}

InventoryResult<core::Ingredient> require_ingredient(db::Connection& connection,
                                                     std::string_view id) {
  KELPO_TRY_ASSIGN(auto found, get_ingredient(connection, id));
  if (!found) return std::unexpected(InventoryError(InventoryError::Kind::not_found));
  return std::move(*found);
}

InventoryResult<core::Ingredient> create_ingredient(db::WriteTransaction& tx,
                                                    const core::IngredientInput& input,
                                                    std::string_view staff_id,
                                                    std::int64_t now_ms) {
  KELPO_TRY(check_category(tx, input.category_id));
  const std::string id = core::id::new_id();
  std::optional<std::int64_t> auto86;
  if (input.auto86) auto86 = *input.auto86 ? 1 : 0;
  KELPO_TRY(tx.query("INSERT INTO ingredient (id, name, category_id, base_unit, low_stock_milli, "
                     "cost_microcents,\n purchase_unit, purchase_factor_milli, auto_86, "
                     "stock_policy, created_at, updated_at)\n"
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, input.name, input.category_id, core::inventory::unit_text(input.base_unit),
                     input.low_stock_milli, input.cost_microcents, input.purchase_unit,
                     input.purchase_factor_milli, auto86, policy_text(input.stock_policy), now_ms,
                     now_ms)
                .execute());
  if (input.initial_stock_milli != 0) {
    KELPO_TRY(record_movement(tx,
                              {.ingredient_id = id,
                               .delta_milli = input.initial_stock_milli,
                               .reason = core::MovementReason::Count,
                               .unit_cost_microcents = input.cost_microcents,
                               .staff_id = staff_id,
                               .note = kDefaultNote},
                              now_ms));
  }
  KELPO_TRY_ASSIGN(auto made, require_ingredient(tx, id));
  KELPO_TRY(events::append_change(tx, EventType::IngredientCreated, made.id, staff_id, made));
  return made;
}

InventoryResult<core::Ingredient> update_ingredient(db::WriteTransaction& tx, std::string_view id,
                                                    const core::IngredientPatch& patch,
                                                    std::string_view staff_id,
                                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(core::Ingredient merged, require_ingredient(tx, id));
  if (patch.category_id.present()) KELPO_TRY(check_category(tx, patch.category_id.as_optional()));
  if (patch.name) merged.name = *patch.name;
  if (patch.cost_microcents) merged.cost_microcents = *patch.cost_microcents;
  if (patch.category_id.present()) merged.category_id = patch.category_id.as_optional();
  if (patch.low_stock_milli.present()) merged.low_stock_milli = patch.low_stock_milli.as_optional();
  if (patch.purchase_unit.present()) merged.purchase_unit = patch.purchase_unit.as_optional();
  if (patch.purchase_factor_milli.present()) {
    merged.purchase_factor_milli = patch.purchase_factor_milli.as_optional();
  }
  if (patch.auto86.present()) merged.auto86 = patch.auto86.as_optional();
  if (patch.stock_policy.present()) merged.stock_policy = patch.stock_policy.as_optional();

  std::optional<std::int64_t> auto86;
  if (merged.auto86) auto86 = *merged.auto86 ? 1 : 0;
  KELPO_TRY(tx.query("UPDATE ingredient SET name = ?, category_id = ?, low_stock_milli = ?, "
                     "cost_microcents = ?,\n purchase_unit = ?, purchase_factor_milli = ?, "
                     "auto_86 = ?, stock_policy = ?, updated_at = ?\n WHERE id = ?",
                     merged.name, merged.category_id, merged.low_stock_milli,
                     merged.cost_microcents, merged.purchase_unit, merged.purchase_factor_milli,
                     auto86, policy_text(merged.stock_policy), now_ms, id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::IngredientUpdated, merged.id, staff_id, merged));
  return merged;
}

InventoryResult<void> archive_ingredient(db::WriteTransaction& tx, std::string_view id,
                                         std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY(require_ingredient(tx, id));
  KELPO_TRY_ASSIGN(const std::int64_t uses,
                   tx.query("SELECT COUNT(*) FROM recipe_line l JOIN recipe r ON r.id = "
                            "l.recipe_id\n WHERE l.ingredient_id = ?1 AND l.archived_at IS NULL "
                            "AND r.archived_at IS NULL",
                            id)
                       .fetch_scalar<std::int64_t>());
  if (uses > 0) return std::unexpected(InventoryError(InventoryError::Kind::in_use));
  KELPO_TRY(tx.query("UPDATE ingredient SET archived_at = ?, updated_at = ? WHERE id = ?", now_ms,
                     now_ms, id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::IngredientArchived, id, staff_id));
  return {};
}

}  // namespace kelpo::store::inventory
